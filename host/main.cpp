#include "host/startup.h"

int main(int argc, char** argv) { return velicor::host::runHost(argc, argv); }
