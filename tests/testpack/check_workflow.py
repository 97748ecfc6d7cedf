#!/usr/bin/env python3
"""The forge's Windows workflow, checked where it cannot run: it parses as
YAML; one job makes the pack with tools/package-tests.sh; a job on a Windows
runner that needs it calls the pack's runner, as administrator and with
/system; and that runner is the one the pack holds.

Usage: check_workflow.py WORKFLOW RUNNER-FOLDER [PACK-FOLDER]
"""
import os
import re
import sys

import yaml


def main():
    workflow_path, runner_folder = sys.argv[1:3]
    pack = sys.argv[3] if len(sys.argv) > 3 else None
    problems = []
    workflow = yaml.safe_load(open(workflow_path, encoding="utf-8"))
    jobs = workflow.get("jobs") if isinstance(workflow, dict) else None
    if not isinstance(jobs, dict) or not jobs:
        sys.exit(f"{workflow_path}: no jobs")

    def runs(job):
        return [str(step.get("run", "")) for step in job.get("steps", []) if isinstance(step, dict)]

    packers = [name for name, job in jobs.items() if any("tools/package-tests.sh" in run for run in runs(job))]
    if not packers:
        problems.append("no job runs tools/package-tests.sh")
    windows = [name for name, job in jobs.items() if str(job.get("runs-on", "")).startswith("windows")]
    if not windows:
        problems.append("no job runs on a Windows runner")
    for name in windows:
        job = jobs[name]
        needs = job.get("needs", [])
        needs = [needs] if isinstance(needs, str) else needs
        if not set(packers) & set(needs):
            problems.append(f"job {name} does not need the job that makes the pack")
        calls = [m.group(1) for run in runs(job) for m in re.finditer(r'([\w.-]+\.cmd)"?((?: /\w+)*)', run)]
        commands = [run for run in runs(job) if ".cmd" in run]
        if not any(re.search(r'run-tests\.cmd"?\s*$', run.strip()) for run in commands):
            problems.append(f"job {name} does not run the pack's runner as administrator")
        if not any(re.search(r'run-tests\.cmd"?\s+/system\b', run) for run in commands):
            problems.append(f"job {name} does not run the pack's runner with /system")
        for called in set(calls):
            if not os.path.isfile(os.path.join(runner_folder, called)):
                problems.append(f"job {name} calls {called}, which is not the pack's runner")
            if pack and not os.path.isfile(os.path.join(pack, called)):
                problems.append(f"job {name} calls {called}, which the pack does not hold at its root")
    for problem in problems:
        print(f"{workflow_path}: {problem}", file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
