#pragma once

#include <QString>

namespace lumenframe::test {

// Loads KEY=VALUE lines from the env files of the servers a test asked for (LUMENFRAME_TEST_ENV_FILES,
// colon-separated) into the process environment. Missing files are skipped: test discovery runs
// before any server is up.
void loadFixtureEnvironment();

// A value a fixture wrote, or an empty string.
QString fixtureValue(const char *name);

// The folder where tests may write files for people to look at (build/test-output).
QString outputDir();

} // namespace lumenframe::test
