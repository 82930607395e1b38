#include "harness.h"
std::string TalvireBinary() { return TALVIRE_BINARY; }
