// scenehost: the host program the browser control starts with its pipe name as command line.
#include "ScenehostApp.h"

CScenehostApp theApp;

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
