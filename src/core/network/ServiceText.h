#pragma once

#include <QString>
#include <QStringView>

namespace lumenframe::ServiceText {

// Words the service sent (an upload's refusal), in the form a panel or a status line may show them:
// the characters that only steer the direction of text (embeddings, overrides, isolates and the
// direction marks) are taken out, so that the words read as they are written, and a right-to-left
// override cannot make "evil" read "live" or turn the rest of the line around. Letters of
// right-to-left scripts keep their own direction.
QString shown(QStringView text);

} // namespace lumenframe::ServiceText
