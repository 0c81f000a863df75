#include "app/Bootstrap.h"

int main(int argc, char **argv) { return wavorly::runApp(argc, argv); }
