#!/bin/bash
perf record -g -o /tmp/exp/perf.data /bench/data/run_bench --window 40963 20000 2>&1 | tail -1
