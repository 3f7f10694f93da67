/*
 * Hands the arguments to the application and returns its exit code.
 */
#include "app/LumenframeApp.h"

int main(int argc, char **argv) { return lumenframe::LumenframeApp::run(argc, argv); }
