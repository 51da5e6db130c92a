// A stand-in web browser for the tests: appends the address it was asked to
// open (or "(started)" when given none) to the file named by
// PLINKMOOR_TEST_URL_LOG.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  const char* log = std::getenv("PLINKMOOR_TEST_URL_LOG");
  if (log == nullptr) return 2;
  std::ofstream(log, std::ios::app) << (argc > 1 ? argv[1] : "(started)") << "\n";
  return 0;
}
