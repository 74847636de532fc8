#!/usr/bin/env python3
# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
"""Turns the JSON output of ostrel_bench into the tables of bench/README.md.

Usage: bench/report.py RESULTS.json

Reads the median of each benchmark (run ostrel_bench with
--benchmark_repetitions=N, N >= 5), and prints, per workload, the CPU time per
item of each implementation, its ratio to the floor, and its heap allocations
per item, then the goals met or missed in that run.
"""

import json
import sys

IMPLEMENTATIONS = ["floor", "router", "router.route", "router.range", "connected", "connected.route",
                   "connected.range", "lambdas", "lambdas.route", "lambdas.range", "function", "signals2"]
ROUTER_FORMS = [i for i in IMPLEMENTATIONS if i.split(".")[0] in ("router", "connected", "lambdas")]
GOAL_ROUTER_OVER_FLOOR = 1.03
GOAL_SIGNALS2_OVER_ROUTER = 4.0


def workload_key(workload):
    """Orders workloads: program, all_refuse by size, first_accepts by size, build, the rest."""
    family, _, args = workload.partition("/")
    order = {"program": 0, "all_refuse": 1, "first_accepts": 2, "build": 3, "disconnect": 4, "set_priority": 5}
    return (order.get(family, 9), [int(a) for a in args.split("/")] if args else [])


def split(run_name):
    """'all_refuse/router/8' -> ('all_refuse/8', 'router')."""
    parts = run_name.split("/")
    family, implementation, rest = parts[0], parts[1], parts[2:]
    return "/".join([family] + rest), implementation


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    with open(argv[1], encoding="utf-8") as f:
        data = json.load(f)

    medians = {}
    repetitions = 0
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        repetitions = max(repetitions, int(b.get("repetitions", 0)))
        workload, implementation = split(b["run_name"])
        medians.setdefault(workload, {})[implementation] = (
            b["time_per_item"] * 1e9,
            b["allocs_per_item"],
        )
    if not medians:
        sys.exit("no medians in %s: run with --benchmark_repetitions=5 or more" % argv[1])

    present = [i for i in IMPLEMENTATIONS if any(i in m for m in medians.values())]
    workloads = sorted(medians, key=workload_key)

    ctx = data.get("context", {})
    print("Run: %s, %s CPUs at %s MHz, load average %s, %d repetitions, medians."
          % (ctx.get("date", "?"), ctx.get("num_cpus", "?"), ctx.get("mhz_per_cpu", "?"),
             ", ".join("%.2f" % x for x in ctx.get("load_avg", [])), repetitions))
    print()
    print("Time per item (ns; per build for build/*, per operation for disconnect/* and set_priority/*), median:")
    print()
    print("| workload | " + " | ".join(present) + " | "
          + " | ".join("%s/floor" % i for i in present if i != "floor") + " |")
    print("|---|" + "---:|" * (len(present) + len(present) - 1))
    for w in workloads:
        m = medians[w]
        floor = m.get("floor", (None,))[0]
        times = ["%.2f" % m[i][0] if i in m else "-" for i in present]
        ratios = []
        for i in present:
            if i == "floor":
                continue
            ratios.append("%.3f" % (m[i][0] / floor) if i in m and floor else "-")
        print("| %s | %s | %s |" % (w, " | ".join(times), " | ".join(ratios)))
    print()
    print("Heap allocations per item (per build for build/*, per operation for disconnect/* and set_priority/*), median:")
    print()
    print("| workload | " + " | ".join(present) + " |")
    print("|---|" + "---:|" * len(present))
    for w in workloads:
        m = medians[w]
        print("| %s | %s |" % (w, " | ".join("%g" % round(m[i][1], 3) if i in m else "-" for i in present)))
    print()

    print("Goals in this run:")
    routing = [w for w in workloads if not w.startswith("build")]
    for w in workloads:
        m = medians[w]
        if "router" not in m or "floor" not in m:
            continue
        r = m["router"][0] / m["floor"][0]
        print("- %s: router/floor %.3f (%s)" % (w, r, "met" if r <= GOAL_ROUTER_OVER_FLOOR else "MISSED"))
    for w in workloads:
        m = medians[w]
        if "signals2" in m and "router" in m:
            r = m["signals2"][0] / m["router"][0]
            print("- %s: signals2/router %.2f (%s)"
                  % (w, r, "met" if r >= GOAL_SIGNALS2_OVER_ROUTER else "MISSED"))
    for w in workloads:
        m = medians[w]
        if "function" in m and "router" in m:
            r = m["router"][0] / m["function"][0]
            print("- %s: router/function %.3f (%s)" % (w, r, "met" if r <= 1.0 else "MISSED"))
    routing = [w for w in routing if w.split("/")[0] in ("program", "all_refuse", "first_accepts")]
    allocating = [w + " (" + i + ")" for w in routing for i in ROUTER_FORMS if medians[w].get(i, (0, 0))[1] != 0]
    print("- router allocations per routed element, every form: %s"
          % ("zero on every routing workload (met)" if not allocating else "NOT zero on " + ", ".join(allocating)))


if __name__ == "__main__":
    main(sys.argv)
