/*
 * Hands the service's words to ShownText's filter and returns its result unchanged.
 */
#include "network/ServiceText.h"

#include "ShownText.h"

namespace lumenframe {

QString ServiceText::shown(QStringView text) { return ShownText::withoutDirectionControls(text); }

} // namespace lumenframe
