#include "Core/Trace.h"

#include <benchmark/benchmark.h>

namespace {

const char* const kClassName = "TraceBench";

void BM_TraceScope(benchmark::State& state)
{
    for (auto _ : state) {
        Tovra::Core::TraceScope scope(kClassName, "scope");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TraceScope);

void BM_NestedTraceScopes(benchmark::State& state)
{
    for (auto _ : state) {
        Tovra::Core::TraceScope outer(kClassName, "outer");
        Tovra::Core::TraceScope inner("inner");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NestedTraceScopes);

}
