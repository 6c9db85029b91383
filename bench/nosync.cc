// Preloaded into the batch run by bench/run.sh to measure what the
// durability costs: every request to put data on the disk returns at once,
// as if the disk had taken it. The same binary on the same folder, once with
// and once without this, gives the cost of the fsyncs alone. Never used
// outside the benchmark.
#include <unistd.h>

extern "C" {
int fsync(int) { return 0; }
int fdatasync(int) { return 0; }
int syncfs(int) { return 0; }
void sync() {}
}
