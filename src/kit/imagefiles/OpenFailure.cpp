/*
 * Turns the recorded reason for a failed open into the sentence shown to the user. Each sentence
 * starts with the same cleaned-up file name and gets an ending chosen by `problem`; `reason`,
 * `size`, `bytes` and `limit` are read only for the problems that need them. `details` builds on
 * `message`, one line per failure.
 */
#include "imagefiles/OpenFailure.h"

#include "DecodeBudget.h"
#include "ShownText.h"

namespace lumenframe {

QString OpenFailure::message() const
{
    // The name's direction controls would turn the rest of the sentence around.
    const QString file =
        QStringLiteral("The file “%1” couldn’t be opened").arg(ShownText::withoutDirectionControls(name));
    // There is no default label: `unsupported` leaves the switch and gets the wording after it.
    switch (problem) {
    case Problem::notLocal:
        return file + QStringLiteral(" because it isn’t a file on this computer.");
    case Problem::missing:
        return file + QStringLiteral(" because there is no such file.");
    case Problem::notPermitted:
        return file + QStringLiteral(" because you don’t have permission to view it.");
    case Problem::unreadable:
        // The arguments fill this literal before it is joined to `file`, so a file name containing
        // “%1” is not taken for a placeholder here.
        return file + QStringLiteral(": %1.").arg(reason);
    case Problem::folder:
        return file + QStringLiteral(" because it is a folder.");
    case Problem::notAFile:
        return file + QStringLiteral(" because it isn’t a regular file.");
    case Problem::notImage:
        return file + QStringLiteral(" because it isn’t an image.");
    case Problem::unsupported:
        break;
    case Problem::damaged:
        return file + QStringLiteral(" because it is damaged or incomplete.");
    case Problem::changed:
        return file + QStringLiteral(" because it changed while it was being read.");
    case Problem::tooLarge: {
        const auto [needed, most] = DecodeBudget::describeBeyond(bytes, limit);
        return file + QStringLiteral(" because its picture, %1 × %2 pixels, needs %3 of memory, more than the limit of %4.")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(needed, most);
    }
    }
    return file + QStringLiteral(" because it isn’t in the correct format.");
}

QString OpenFailure::summary(qsizetype count) { return QStringLiteral("%1 files couldn’t be opened.").arg(count); }

QString OpenFailure::details(const QList<OpenFailure> &failures)
{
    QStringList lines;
    for (const OpenFailure &failure : failures)
        lines << failure.message();
    // Newlines go between sentences only; an empty list gives an empty string.
    return lines.join(u'\n');
}

} // namespace lumenframe
