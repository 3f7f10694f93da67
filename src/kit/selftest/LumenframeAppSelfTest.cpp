#include "app/LumenframeApp.h"

#include "selftest/SelfTest.h"

namespace lumenframe {

void LumenframeApp::selfTest()
{
    SelfTest::Sources sources;
    auto *test = new SelfTest(*this, std::move(sources), QProcessEnvironment::systemEnvironment(), this);
    test->run();
}

} // namespace lumenframe
