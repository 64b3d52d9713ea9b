// build/bin/brisamund: the standalone application. The window layer runs it and calls the shell
// at each step of its life (SWELLAppMain).
#include "plugin/app_wrapper/app_main.h"

#include "platform/window/window_layer.h"

int main(int argc, char **argv) { return RunApplication(argc, argv, SWELLAppMain); }
