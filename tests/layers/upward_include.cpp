// Compiled with the include view of one layer and KISTEL_UPWARD_HEADER naming a header of
// a layer above it; the build of this file must fail.
#include KISTEL_UPWARD_HEADER

int main() {
    return 0;
}
