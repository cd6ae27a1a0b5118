// qxhost: the reference host. It grows with the plug-ins; for now it says
// what it can do.
#include <cstdio>

int main() {
    std::puts("qxhost: reference host for the kinetra and chimewell plug-ins.");
    std::puts("The plug-ins are not built yet; run 'make test' for the foundation suite.");
    return 0;
}
