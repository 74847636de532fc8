#!/usr/bin/env python3
# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
"""Counts the instructions per routed element of every implementation and
form, with callgrind, and prints them with their ratio to the floor.

Usage: bench/instructions.py [BUILD_DIR]   (default: build/bench)

Runs BUILD_DIR/bench/ostrel_instructions once per workload and
implementation under

    valgrind --tool=callgrind --collect-atstart=no \\
             --toggle-collect='ostrel_measured_region*'

so that each figure counts exactly one routing of the workload's elements
(plus a call through a function pointer, a handful of instructions per
workload), and divides the total by the number of elements. Callgrind is
deterministic: the same binary gives the same counts on every run.
Then checks the goals: the range form within 0.5% of the floor on every
workload, distribute(it) within 3% on the program and at 64 destinations,
no allocation in any routing, and concurrent_router's range form within 1%
of the router's, its per-call forms at most 15 instructions above. On the
handover workloads (std::unique_ptr elements through N refusing
destinations and a taker): handing over at most 2% above routing the same
elements by const reference, in each form, and the range form over move
iterators within 1% of its floor.
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

ROUTER_FORMS = ["router", "router.route", "router.range",
                "priority", "priority.route", "priority.range",
                "connected", "connected.route", "connected.range",
                "concurrent", "concurrent.route", "concurrent.range"]
WORKLOADS = [
    ("program", ["floor", "function"] + ROUTER_FORMS + ["lambdas", "lambdas.route", "lambdas.range"]),
    ("all_refuse/1", ["floor", "function"] + ROUTER_FORMS),
    ("all_refuse/8", ["floor", "function"] + ROUTER_FORMS),
    ("all_refuse/64", ["floor", "function"] + ROUTER_FORMS),
    ("first_accepts/1", ["floor", "function"] + ROUTER_FORMS),
]
HANDOVER_WORKLOADS = ["handover/8", "handover/64"]
HANDOVER_IMPLS = ["floor", "router.route", "router.range", "router.route_ref", "router.range_ref", "shared"]
GOAL_HANDOVER = 1.02
GOAL_HANDOVER_RANGE = 1.01
RECONFIGURATIONS = ["disconnect/1000/0", "disconnect/1000/1", "set_priority/1000/0", "set_priority/1000/1",
                    "block/1000/0", "block/1000/1", "add/1000/0", "add/1000/1"]
# router<T> (heap_order), router<T, priority_order> and concurrent_router<T>
RECONFIGURED = ["router", "priority", "concurrent"]
# concurrent_router against router: the range form within 1%, each call at
# most 15 instructions more.
GOAL_CONCURRENT_RANGE = 1.01
GOAL_CONCURRENT_EXTRA = 15
GOAL_RANGE = 1.005
GOAL_EACH = 1.03


def measure(driver, workload, implementation):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        run = subprocess.run(
            ["valgrind", "--tool=callgrind", "--collect-atstart=no",
             "--toggle-collect=ostrel_measured_region*", "--callgrind-out-file=" + out,
             driver, workload, implementation],
            capture_output=True, text=True, check=False)
        if run.returncode != 0:
            sys.exit("%s %s failed:\n%s%s" % (workload, implementation, run.stdout, run.stderr))
        with open(out, encoding="utf-8") as f:
            total = int(re.search(r"^summary:\s*(\d+)", f.read(), re.M).group(1))
    fields = dict(line.split() for line in run.stdout.splitlines())
    return total, int(fields["elements"]), int(fields["allocations"])


def main(argv):
    build = argv[1] if len(argv) > 1 else "build/bench"
    driver = os.path.join(build, "bench", "ostrel_instructions")
    if not os.access(driver, os.X_OK):
        sys.exit("no %s: build the target ostrel_instructions first" % driver)
    jobs = [(w, i) for w, impls in WORKLOADS for i in impls] + [(w, r) for w in RECONFIGURATIONS for r in RECONFIGURED]
    jobs += [(w, i) for w in HANDOVER_WORKLOADS for i in HANDOVER_IMPLS]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        results = dict(zip(jobs, pool.map(lambda j: measure(driver, *j), jobs)))

    verdicts = []
    for workload, impls in WORKLOADS:
        floor_total, floor_elements, _ = results[(workload, "floor")]
        floor = floor_total / floor_elements
        print("\n%s (%d elements)\n" % (workload, floor_elements))
        print("| implementation | instructions | per element | ratio to floor | allocations |")
        print("|---|---:|---:|---:|---:|")
        for impl in impls:
            total, elements, allocations = results[(workload, impl)]
            per = total / elements
            ratio = per / floor
            print("| %s | %s | %.2f | %.4f | %d |" % (impl, format(total, ","), per, ratio, allocations))
            if allocations != 0:
                verdicts.append("MISSED allocations: %s on %s: %d" % (impl, workload, allocations))
            if impl.startswith("concurrent"):
                total_r, elements_r, _ = results[(workload, impl.replace("concurrent", "router"))]
                router_per = total_r / elements_r
                if impl.endswith(".range"):
                    verdicts.append("%s concurrent range form: on %s: %.4f of router's (goal <= %.2f)"
                                    % ("met" if per / router_per <= GOAL_CONCURRENT_RANGE else "MISSED", workload,
                                       per / router_per, GOAL_CONCURRENT_RANGE))
                else:
                    verdicts.append("%s concurrent per call: %s on %s: %+.2f instructions (goal <= +%d)"
                                    % ("met" if per - router_per <= GOAL_CONCURRENT_EXTRA else "MISSED", impl, workload,
                                       per - router_per, GOAL_CONCURRENT_EXTRA))
                continue
            if impl.endswith(".range"):
                verdicts.append("%s range form: %s on %s: %.4f (goal <= %.3f)"
                                % ("met" if ratio <= GOAL_RANGE else "MISSED", impl, workload, ratio, GOAL_RANGE))
            if impl in ("router", "priority", "connected", "lambdas") and workload in ("program", "all_refuse/64"):
                verdicts.append("%s distribute(it): %s on %s: %.4f (goal <= %.2f)"
                                % ("met" if ratio <= GOAL_EACH else "MISSED", impl, workload, ratio, GOAL_EACH))
    for workload in HANDOVER_WORKLOADS:
        per = {}
        for impl in HANDOVER_IMPLS:
            total, elements, allocations = results[(workload, impl)]
            per[impl] = total / elements
            if allocations != 0:
                verdicts.append("MISSED allocations: %s on %s: %d" % (impl, workload, allocations))
        print("\n%s (%d elements, std::unique_ptr handed over)\n" % (workload, elements))
        print("| implementation | per element | ratio to floor | ratio to the same form by const reference |")
        print("|---|---:|---:|---:|")
        for impl in HANDOVER_IMPLS:
            by_ref = per.get(impl + "_ref")
            print("| %s | %.2f | %.4f | %s |" % (impl, per[impl], per[impl] / per["floor"],
                                                 "%.4f" % (per[impl] / by_ref) if by_ref else "-"))
        for form in ("router.route", "router.range"):
            ratio = per[form] / per[form + "_ref"]
            verdicts.append("%s handover: %s on %s: %.4f of %s_ref, %+.2f instructions (goal <= %.2f)"
                            % ("met" if ratio <= GOAL_HANDOVER else "MISSED", form, workload, ratio, form,
                               per[form] - per[form + "_ref"], GOAL_HANDOVER))
        ratio = per["router.range"] / per["floor"]
        verdicts.append("%s handover range form: on %s: %.4f of its floor (goal <= %.2f)"
                        % ("met" if ratio <= GOAL_HANDOVER_RANGE else "MISSED", workload, ratio, GOAL_HANDOVER_RANGE))
    print("\nPer operation, router of 1,000 to 1,064 destinations (A = 1: priorities added ascending)\n")
    print("| operation | implementation | instructions per operation | allocations |")
    print("|---|---|---:|---:|")
    for w in RECONFIGURATIONS:
        for r in RECONFIGURED:
            total, operations, allocations = results[(w, r)]
            print("| %s | %s | %s | %d |" % (w, r, format(round(total / operations), ","), allocations))
    print("\nGoals:")
    for v in verdicts:
        print("- " + v)


if __name__ == "__main__":
    main(sys.argv)
