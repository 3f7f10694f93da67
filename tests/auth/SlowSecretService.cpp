// A Secret Service for tests that answers every call late, as a keyring does while its unlock or
// "choose a password" prompt is up. It keeps items in memory in one collection (also reached as the
// "default" alias), speaks the "plain" session algorithm only, never prompts, and answers each method
// call after --delay-ms milliseconds (property reads at once). Each call is logged, one line
// "Interface.Member" as it is answered, to --log. It owns org.freedesktop.secrets on the session bus
// it is given and prints "ready" once it does.
//
// The test drives it through the interface org.lumenframe.TestKeyring at /org/freedesktop/secrets/test,
// answered at once:
// - with --hold-reads, the reading of secrets (GetSecrets, GetSecret) is held until ReleaseReads, as a
//   launch's read is while the keyring waits for its unlock prompt; reads after that are answered as
//   usual;
// - HoldReads holds the reading of secrets from then on, as --hold-reads does, until ReleaseReads;
// - HoldWrites holds every write (CreateItem, SetSecret, Delete) from then on, until ReleaseWrites;
// - Lock locks the collection as a keyring that locks itself does: searches report the items as locked,
//   and writes (CreateItem, SetSecret) are refused with IsLocked, since no prompt ever unlocks it.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <map>

namespace {

// A secret as the Secret Service passes it over D-Bus. A D-Bus structure carries no field names,
// only positions, so the two operators below must stream these four fields in this same order.
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// Qt takes the D-Bus signature of Secret from what is streamed here, so adding or reordering a
// field changes the type that clients see.
QDBusArgument &operator<<(QDBusArgument &argument, const Secret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Secret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template, which can't be done from inside the anonymous namespace, so
// that namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(Secret)

namespace {

using Attributes = QMap<QString, QString>;
using Secrets = QMap<QDBusObjectPath, Secret>;

// These constants are initialised from top to bottom and the later ones are built from the
// earlier, so root has to stay first and collectionPath before itemPrefix.
const QString root = QStringLiteral("/org/freedesktop/secrets");
const QString collectionPath = root + QStringLiteral("/collection/login");
const QString aliasPath = root + QStringLiteral("/aliases/default");
const QString itemPrefix = collectionPath + QLatin1Char('/');
const QString controlPath = root + QStringLiteral("/test");
const QString controlInterface = QStringLiteral("org.lumenframe.TestKeyring");

// The lock state is missing here on purpose of the model: it belongs to the whole collection, in
// m_locked, and is reported for each item from there.
struct Item {
    Attributes attributes;
    QString label;
    Secret secret;
};

// One virtual object takes the calls for the root path and all paths below it. A call goes through
// handleMessage, may wait in m_held, then waits for a timer in answerLate, and only then reaches
// answer, which reads or changes the items.
class SlowSecretService : public QDBusVirtualObject {
public:
    SlowSecretService(int delayMs, QString logPath, bool holdReads)
        : m_delayMs(delayMs), m_logPath(std::move(logPath)), m_holdReads(holdReads)
    {
    }

    QString introspect(const QString &) const override { return {}; }

    // Returning true tells Qt that the call is taken care of. With false, Qt would send an error
    // reply of its own, and a held or delayed call would get that instead of its real answer. The
    // order matters too: property reads and control calls are picked out first, so neither can be
    // held or delayed.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            connection.send(properties(message));
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
            connection.send(message.createReply(QStringLiteral("<node/>")));
            return true;
        }
        QDBusConnection bus = connection;
        if (message.path() == controlPath && message.interface() == controlInterface) {
            bus.send(control(message, bus));
            return true;
        }
        // A held call is neither logged nor timed yet; both begin when it is released. The hold
        // flags are looked at only here, on arrival, so a call already waiting for its timer is
        // not caught by a later HoldReads or HoldWrites.
        if ((m_holdReads && isRead(message)) || (m_holdWrites && isWrite(message))) {
            m_held.append(message);
            return true;
        }
        answerLate(message, bus);
        return true;
    }

private:
    // Goes by the member name alone, without the interface or path. The same test sorts the held
    // calls again on release, so a call is released by the same rule that held it.
    static bool isRead(const QDBusMessage &message)
    {
        return message.member() == QLatin1String("GetSecrets") || message.member() == QLatin1String("GetSecret");
    }

    static bool isWrite(const QDBusMessage &message)
    {
        return message.member() == QLatin1String("CreateItem") || message.member() == QLatin1String("SetSecret") ||
               message.member() == QLatin1String("Delete");
    }

    // Takes the connection by value because the lambda needs its own handle long after
    // handleMessage has returned.
    void answerLate(const QDBusMessage &message, QDBusConnection bus)
    {
        // The answer is worked out when the timer fires, not when the call came in, so it sees the
        // state of that moment. With a delay of 3000 ms, a CreateItem that arrives 1000 ms before
        // Lock is refused as locked.
        QTimer::singleShot(m_delayMs, [this, message, bus]() mutable {
            // Logged before the reply is sent, so a client that has its answer can already find
            // the line in the log.
            log(message.interface() + QLatin1Char('.') + message.member());
            bus.send(answer(message));
        });
    }

    QDBusMessage control(const QDBusMessage &message, const QDBusConnection &bus)
    {
        // Both releases share this branch; reads says which flag to clear and which of the held
        // calls to let go.
        if (message.member() == QLatin1String("ReleaseReads") || message.member() == QLatin1String("ReleaseWrites")) {
            const bool reads = message.member() == QLatin1String("ReleaseReads");
            (reads ? m_holdReads : m_holdWrites) = false;
            QList<QDBusMessage> still;
            // The exchange empties m_held and the loop walks the list taken out. With GetSecrets,
            // CreateItem and GetSecret held, ReleaseReads starts the timers of the first and third
            // and puts CreateItem back, so calls of the other kind keep their order.
            for (const QDBusMessage &held : std::exchange(m_held, {})) {
                if (reads ? isRead(held) : isWrite(held))
                    answerLate(held, bus);
                else
                    still.append(held);
            }
            m_held = still;
            // This reply goes out before the released calls are answered, even with a delay of 0,
            // since their timers need the event loop. A test must therefore wait for the reads or
            // writes themselves.
            return message.createReply();
        }
        if (message.member() == QLatin1String("HoldWrites") || message.member() == QLatin1String("HoldReads")) {
            (message.member() == QLatin1String("HoldReads") ? m_holdReads : m_holdWrites) = true;
            return message.createReply();
        }
        if (message.member() == QLatin1String("Lock")) {
            m_locked = true;
            return message.createReply();
        }
        // TestKeyring::control counts only a normal reply as success, so a misspelt member comes
        // back to the test as false.
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), message.member());
    }

    QDBusMessage refusedLocked(const QDBusMessage &message) const
    {
        return message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"),
                                        QStringLiteral("The collection is locked"));
    }

    // Items are stored under the collection's own path, so the alias is translated before any
    // lookup. Only the exact alias path is mapped, not paths beneath it.
    QString pathOf(const QString &objectPath) const { return objectPath == aliasPath ? collectionPath : objectPath; }

    // The file is opened and closed for each line, so another process can read the line as soon as
    // this returns. With no log path nothing is written.
    void log(const QString &line) const
    {
        QFile file(m_logPath);
        if (!m_logPath.isEmpty() && file.open(QIODevice::Append)) file.write(line.toUtf8() + '\n');
    }

    // An item matches when it has every wanted pair; further attributes on the item don't matter,
    // and an empty request matches all items. Results follow the map's order of paths as text, so
    // i10 comes before i2.
    QList<QDBusObjectPath> matching(const Attributes &wanted) const
    {
        QList<QDBusObjectPath> found;
        for (const auto &[path, item] : m_items) {
            bool all = true;
            for (auto it = wanted.begin(); it != wanted.end(); ++it)
                all = all && item.attributes.value(it.key()) == it.value();
            if (all) found << QDBusObjectPath(path);
        }
        return found;
    }

    QList<QDBusObjectPath> itemPaths() const
    {
        QList<QDBusObjectPath> paths;
        for (const auto &[path, item] : m_items)
            paths << QDBusObjectPath(path);
        return paths;
    }

    // An unknown path gives an empty map, which properties turns into an empty GetAll reply or an
    // UnknownProperty error for Get.
    QVariantMap propertiesOf(const QString &path) const
    {
        if (path == root)
            return {{QStringLiteral("Collections"),
                     QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collectionPath)})}};
        // One fixed value serves as Created and Modified, so neither changes when an item is
        // written. The type matters: qulonglong goes out as the unsigned 64-bit integer that the
        // Secret Service declares for both.
        const qulonglong created = 1765000000;
        if (path == collectionPath)
            return {{QStringLiteral("Items"), QVariant::fromValue(itemPaths())},
                    {QStringLiteral("Label"), QStringLiteral("Login")},
                    {QStringLiteral("Locked"), m_locked},
                    {QStringLiteral("Created"), created},
                    {QStringLiteral("Modified"), created}};
        const auto it = m_items.find(path);
        if (it == m_items.end()) return {};
        return {{QStringLiteral("Attributes"), QVariant::fromValue(it->second.attributes)},
                {QStringLiteral("Label"), it->second.label},
                {QStringLiteral("Locked"), m_locked},
                {QStringLiteral("Created"), created},
                {QStringLiteral("Modified"), created}};
    }

    QDBusMessage properties(const QDBusMessage &message) const
    {
        const QVariantMap all = propertiesOf(pathOf(message.path()));
        if (message.member() == QLatin1String("GetAll")) return message.createReply(QVariant::fromValue(all));
        if (message.member() == QLatin1String("Get")) {
            // The arguments of Get are the interface and then the property name. The interface is
            // not looked at, as the names don't clash on any one path here.
            const QString name = message.arguments().value(1).toString();
            // Get has to return a D-Bus variant, so the value is wrapped in a QDBusVariant;
            // without it the bare type would be sent and clients would reject the signature.
            if (all.contains(name)) return message.createReply(QVariant::fromValue(QDBusVariant(all.value(name))));
            return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), name);
        }
        return message.createReply();
    }

    // Chooses by path first and by member second; what no branch answers falls through to the
    // error at the end. Arguments are read with value(i), which gives an invalid QVariant for a
    // missing one, so a short call gets default values instead of an out-of-range access.
    QDBusMessage answer(const QDBusMessage &message)
    {
        const QString member = message.member();
        const QString path = pathOf(message.path());
        const QList<QVariant> in = message.arguments();
        // The path "/" is how the Secret Service says that no prompt is needed.
        const QDBusObjectPath noPrompt(QStringLiteral("/"));

        if (path == root) {
            if (member == QLatin1String("OpenSession")) {
                // libsecret first asks for an encrypted session and turns to "plain" when it gets
                // NotSupported, so this exact error name keeps it working.
                if (in.value(0).toString() != QLatin1String("plain"))
                    return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                                    QStringLiteral("Only plain sessions"));
                const QDBusObjectPath session(root + QStringLiteral("/session/s%1").arg(++m_sessions));
                return message.createReply(
                    {QVariant::fromValue(QDBusVariant(QString())), QVariant::fromValue(session)});
            }
            if (member == QLatin1String("SearchItems")) {
                // Qt hands over maps, arrays and structures still packed in a QDBusArgument, so
                // they need qdbus_cast with a registered type; simple strings and flags don't.
                const auto wanted = qdbus_cast<Attributes>(in.value(0).value<QDBusArgument>());
                const QList<QDBusObjectPath> none;
                // The reply holds two lists, unlocked items and then locked ones. Lock moves all
                // matches from the first to the second.
                return message.createReply({QVariant::fromValue(m_locked ? none : matching(wanted)),
                                            QVariant::fromValue(m_locked ? matching(wanted) : none)});
            }
            if (member == QLatin1String("Unlock") || member == QLatin1String("Lock")) {
                // Locked, nothing unlocks: the prompt that would ask is never shown.
                const auto objects = qdbus_cast<QList<QDBusObjectPath>>(in.value(0).value<QDBusArgument>());
                // The first value lists the objects handled without a prompt. Unlock of two items
                // gives both back while the collection is open, and an empty list once it is
                // locked.
                return message.createReply(
                    {QVariant::fromValue(m_locked && member == QLatin1String("Unlock") ? QList<QDBusObjectPath>()
                                                                                       : objects),
                     QVariant::fromValue(noPrompt)});
            }
            if (member == QLatin1String("GetSecrets")) {
                const auto items = qdbus_cast<QList<QDBusObjectPath>>(in.value(0).value<QDBusArgument>());
                Secrets secrets;
                for (const QDBusObjectPath &item : items) {
                    const auto it = m_items.find(item.path());
                    // Unknown paths are left out instead of failing the call, so the reply can
                    // hold fewer secrets than were asked for.
                    if (it == m_items.end()) continue;
                    Secret secret = it->second.secret;
                    // The stored session is the one the secret was written in. The copy gets the
                    // reader's session, which the client needs to make sense of the value.
                    secret.session = in.value(1).value<QDBusObjectPath>();
                    secrets.insert(item, secret);
                }
                return message.createReply(QVariant::fromValue(secrets));
            }
            if (member == QLatin1String("ReadAlias"))
                return message.createReply(QVariant::fromValue(QDBusObjectPath(
                    in.value(0).toString() == QLatin1String("default") ? collectionPath : QStringLiteral("/"))));
            if (member == QLatin1String("SetAlias")) return message.createReply();
        } else if (path == collectionPath) {
            if (member == QLatin1String("CreateItem")) {
                if (m_locked) return refusedLocked(message);
                const auto properties = qdbus_cast<QVariantMap>(in.value(0).value<QDBusArgument>());
                Item item;
                // Property names are fully qualified in CreateItem, unlike the short names that
                // propertiesOf gives out.
                const QVariant attributes = properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes"));
                item.attributes = qdbus_cast<Attributes>(attributes.value<QDBusArgument>());
                item.label = properties.value(QStringLiteral("org.freedesktop.Secret.Item.Label")).toString();
                item.secret = qdbus_cast<Secret>(in.value(1).value<QDBusArgument>());
                QString itemPath;
                const QList<QDBusObjectPath> same = matching(item.attributes);
                // The third argument asks to replace. If i1 has these attributes, a call with true
                // overwrites i1 and a call with false makes i2; with several matches the first in
                // path order is taken.
                if (in.value(2).toBool() && !same.isEmpty())
                    itemPath = same.first().path();
                else
                    itemPath = itemPrefix + QStringLiteral("i%1").arg(++m_created);
                m_items[itemPath] = item;
                return message.createReply(
                    {QVariant::fromValue(QDBusObjectPath(itemPath)), QVariant::fromValue(noPrompt)});
            }
            if (member == QLatin1String("SearchItems")) {
                const auto wanted = qdbus_cast<Attributes>(in.value(0).value<QDBusArgument>());
                // The collection's own search returns a single list, with no split into unlocked
                // and locked.
                return message.createReply(QVariant::fromValue(matching(wanted)));
            }
        } else if (const auto it = m_items.find(path); it != m_items.end()) {
            if (member == QLatin1String("GetSecret")) {
                Secret secret = it->second.secret;
                secret.session = in.value(0).value<QDBusObjectPath>();
                return message.createReply(QVariant::fromValue(secret));
            }
            if (member == QLatin1String("SetSecret")) {
                if (m_locked) return refusedLocked(message);
                // Only the secret is replaced; label and attributes stay as CreateItem left them.
                it->second.secret = qdbus_cast<Secret>(in.value(0).value<QDBusArgument>());
                return message.createReply();
            }
            if (member == QLatin1String("Delete")) {
                // The iterator is dead after the erase, so the reply must not use it.
                m_items.erase(it);
                return message.createReply(QVariant::fromValue(noPrompt));
            }
        } else if (path.startsWith(root + QStringLiteral("/session/")) && member == QLatin1String("Close")) {
            // Opened sessions are not recorded, so closing any path under the session prefix
            // succeeds.
            return message.createReply();
        }
        // Reached for an unknown member on a known path as well as for an unknown path, such as
        // that of a deleted item.
        return message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"),
                                        QStringLiteral("No such object or method: ") + path + QLatin1Char(' ') +
                                            member);
    }

    const int m_delayMs;
    const QString m_logPath;
    bool m_holdReads;
    bool m_holdWrites = false;
    // Calls still owed a reply, in order of arrival, with no timer running for them.
    QList<QDBusMessage> m_held;
    // Set by the control interface's Lock and by nothing else, and never cleared, so a test that
    // needs an open collection again needs a new process.
    bool m_locked = false;
    // Keyed by full object path, with the collection's path and not the alias.
    std::map<QString, Item> m_items;
    int m_sessions = 0;
    // Only counts up, so the path of a deleted item is not given to a new one.
    int m_created = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption delay(QStringLiteral("delay-ms"), QStringLiteral("How late every call is answered."),
                                   QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Where answered calls are listed."),
                                 QStringLiteral("file"));
    const QCommandLineOption holdReads(QStringLiteral("hold-reads"),
                                       QStringLiteral("Hold the reading of secrets until ReleaseReads."));
    parser.addOptions({delay, log, holdReads});
    parser.process(app);

    // Qt can't pack or unpack these types until they are registered, so this comes before the
    // object is put on the bus.
    qDBusRegisterMetaType<Secret>();
    qDBusRegisterMetaType<Attributes>();
    qDBusRegisterMetaType<Secrets>();
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();

    QDBusConnection bus = QDBusConnection::sessionBus();
    // A delay that is not a number becomes 0. The service lives on this stack frame until exec
    // returns, so the timers' captured pointer stays valid while events run.
    SlowSecretService service(parser.value(delay).toInt(), parser.value(log), parser.isSet(holdReads));
    // The object is in place before the name is taken, because a client may call as soon as the
    // name has an owner.
    if (!bus.registerVirtualObject(root, &service, QDBusConnection::SubPath)) return 1;
    if (!bus.registerService(QStringLiteral("org.freedesktop.secrets"))) return 1;
    std::puts("ready");
    // Output to a pipe is buffered, so without the flush TestKeyring would not see "ready" and
    // would give up after its 10 seconds.
    std::fflush(stdout);
    return app.exec();
}
