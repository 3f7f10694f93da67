// Files we write into folders others can write to: a temporary file whose name another user takes over
// is never moved into place, a file system without a no-replace rename or hard links never shows a part
// of a file under its final name, and the history is the user's alone whatever the umask.
#include "CaptureHistory.h"
#include "HistoryTestSupport.h"
#include "TempFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <functional>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(native(path).constData(), &st);
    return st;
}

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        QDir().mkpath(folder());
        ::chmod(native(folder()).constData(), 0777);
        QDir().mkpath(scratch.path() + QStringLiteral("/mine"));
        writeAll(privateFile(), QByteArray(6756, 's'));
        ::chmod(native(privateFile()).constData(), 0600);
    }

    QString folder() const { return scratch.path() + QStringLiteral("/shared"); }
    QString file(const QString &name) const { return folder() + QLatin1Char('/') + name; }
    QString privateFile() const { return scratch.path() + QStringLiteral("/mine/private.key"); }

    QTemporaryDir scratch;
};

// What another user who can write the folder does to a temporary file they see appear.
struct Attack {
    const char *name;
    std::function<void(const QString &temp, const QString &privateFile)> run;
};

const Attack attacks[] = {
    {"a link to a private file in its place",
     [](const QString &temp, const QString &privateFile) {
         ::rename(native(temp).constData(), native(temp + QStringLiteral(".aside")).constData());
         ::symlink(native(privateFile).constData(), native(temp).constData());
     }},
    {"a hard link to a private file in its place",
     [](const QString &temp, const QString &privateFile) {
         ::unlink(native(temp).constData());
         ::link(native(privateFile).constData(), native(temp).constData());
     }},
    {"a second name given to it",
     [](const QString &temp, const QString &) {
         ::link(native(temp).constData(), native(temp + QStringLiteral(".theirs")).constData());
     }},
};

} // namespace

// The name taken over before the move: nothing is moved, the private file is never put under our name,
// and our bytes go on under a new temporary name from which they can still be kept.
TEST_F(SharedFolder, ATakenOverTemporaryFileIsNeverMovedIntoPlace)
{
    const QByteArray ours = makePng(40, 30);
    const QByteArray earlier = makePng(8, 8, Qt::blue);
    for (const Attack &attack : attacks) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(attack.name) + (replacing ? ", replacing a file of ours" : ", to a new name"));
            const QString target = file(QStringLiteral("Lumenframe capture.png"));
            ::unlink(native(target).constData());
            if (replacing) writeAll(target, earlier);

            TempFile temp(folder(), ours);
            const QString tempPath = QFile::decodeName(temp.path());
            attack.run(tempPath, privateFile());
            const int error = replacing ? temp.replace(QStringLiteral("Lumenframe capture.png"))
                                        : temp.moveToName(QStringLiteral("Lumenframe capture.png"));

            EXPECT_EQ(error, TempFile::displaced);
            if (replacing)
                EXPECT_EQ(readAll(target), earlier);
            else
                EXPECT_FALSE(QFileInfo::exists(target) || QFileInfo(target).isSymLink());
            EXPECT_FALSE(QFileInfo(target).isSymLink());
            EXPECT_EQ(readAll(privateFile()), QByteArray(6756, 's'));
            // What they put at the old name is theirs: left where it is.
            EXPECT_TRUE(QFileInfo::exists(tempPath) || QFileInfo(tempPath).isSymLink());

            // Our bytes, under a new name, can still be kept.
            ASSERT_NE(QFile::decodeName(temp.path()), tempPath);
            ASSERT_EQ(temp.moveToName(QStringLiteral("kept.png")), 0);
            EXPECT_EQ(readAll(file(QStringLiteral("kept.png"))), ours);
            EXPECT_EQ(statOf(file(QStringLiteral("kept.png"))).st_nlink, 1u);
            ::unlink(native(file(QStringLiteral("kept.png"))).constData());
            for (const QString &name : entries(folder()))
                ::unlink(native(file(name)).constData());
        }
    }
}

namespace {

// Makes this process's file system act as one without a no-replace rename and without hard links: the
// calls fail as such file systems fail them.
bool withoutNoReplaceRenameOrHardLinks()
{
    static struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        // renameat2 with flags (its fifth argument) fails; without, it renames.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 5),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
    };
    static struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

// On such a file system a save ended by the kernel in the middle of writing (here: a file size limit
// reached, as on a full quota) leaves its final name either free or holding the whole file, never a
// part of it; and a taken name is never replaced.
TEST_F(SharedFolder, WithoutNoReplaceRenameOrHardLinksTheFinalNameHoldsAWholeFileOrNothing)
{
    // Large enough that writing it anew crosses the limit set below (a copy writes in 1 MiB steps):
    // noise, which PNG cannot make small.
    QImage noise(1000, 1000, QImage::Format_RGB32);
    QRandomGenerator random(49);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000u);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        noise.save(&buffer, "PNG");
    }
    ASSERT_GT(png.size(), 2 << 20);
    const QByteArray earlier = makePng(8, 8, Qt::blue);
    const QString name = QStringLiteral("Lumenframe 2024-01-31 at 09.30.05.png");

    const struct {
        const char *name;
        bool taken;
        int moved; // what the move returns
    } cases[] = {{"a free name", false, 0}, {"a taken name", true, EEXIST}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(native(file(name)).constData());
        if (c.taken) writeAll(file(name), earlier);

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int error = 0;
            {
                TempFile temp(folder(), png);
                if (!withoutNoReplaceRenameOrHardLinks()) ::_exit(100);
                // From here no file may grow past 1.5 MiB: a write past it ends the process.
                struct rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 3 << 19;
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(101);
                error = temp.moveTo(native(file(name)));
            }
            ::_exit(error == 0 ? 0 : error == EEXIST ? 17 : 102);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), c.moved == 0 ? 0 : 17);
        EXPECT_EQ(readAll(file(name)), c.taken ? earlier : png);
        // Nothing else is left: no temporary file, no reservation under another name.
        EXPECT_EQ(entries(folder()), QStringList{name});
    }
}

// The history is the user's alone: under the usual umask 022 its folder is 0700 and its pictures and
// index 0600; a folder an earlier version made readable for everyone is narrowed when it opens.
TEST_F(SharedFolder, TheHistoryIsPrivateWhateverTheUmask)
{
    const mode_t umaskBefore = ::umask(022);
    const QString history = scratch.path() + QStringLiteral("/data/Lumenframe/History");
    const QString older = scratch.path() + QStringLiteral("/older/History");
    QDir().mkpath(older);
    ::chmod(native(older).constData(), 0755);

    for (const QString &dir : {history, older}) {
        SCOPED_TRACE(dir.toStdString());
        CaptureHistoryStore store(QUrl::fromLocalFile(dir), 60);
        const CaptureRecord record = store.add(makePng(4, 3), 4, 3, CaptureRecord::Kind::area, std::nullopt,
                                               QDateTime(QDate(2024, 1, 31), QTime(8, 30, 5), Qt::UTC));
        store.setUploadedURL(QUrl(QStringLiteral("https://i.cairnpost.test/a")), record.id);
        EXPECT_EQ(statOf(dir).st_mode & 07777, 0700u);
        EXPECT_EQ(statOf(store.url(record).toLocalFile()).st_mode & 07777, 0600u);
        EXPECT_EQ(statOf(dir + QStringLiteral("/index.json")).st_mode & 07777, 0600u);
    }
    // Its parents are ordinary folders.
    EXPECT_EQ(statOf(scratch.path() + QStringLiteral("/data/Lumenframe")).st_mode & 07777, 0755u);
    ::umask(umaskBefore);
}
