#include <cstdio>

int main(int argc, char** argv) {
  std::printf("Korvane 1.0\n");
  return 0;
}
