#!/usr/bin/env python3
"""Where a build's time went, from its .ninja_log: compile, precompiled headers, QML cache generation,
moc and link, each as the summed time of its steps (CPU and waiting for a core) and as its share of the build's wall time (which the caller passes, as
scripts/test prints it). Usage: bench/build-steps.py build/asan/.ninja_log [wall seconds]"""
import collections
import sys


def kind(out):
    name = out.rsplit('/', 1)[-1]
    if out.endswith(('.gch', '.pch')):
        return 'precompiled headers'
    if out.endswith('.o'):
        return 'compile, QML module' if out.startswith('qml/') else 'compile'
    if 'autogen' in out or out.endswith('.moc'):
        return 'moc'
    if any(s in out for s in ('qmlcache', 'qmltyperegistrations', '.qmltypes', 'qmldir', '.rcc', '.qrc')) \
            or out.endswith('.qml'):
        return 'QML cache generation'
    if out.endswith('.so') or '.' not in name:
        return 'link'
    return 'other'


def main():
    latest = {}
    for line in open(sys.argv[1]):
        if line.startswith('#'):
            continue
        start, end, _, out, command = line.rstrip('\n').split('\t')
        latest[out] = (int(start), int(end), command)  # a later build of the same output wins
    # A step with several outputs is logged once per output, with the same command and times.
    steps = {(command, start, end): out for out, (start, end, command) in latest.items()}
    seconds = collections.Counter()
    counts = collections.Counter()
    for (_, start, end), out in steps.items():
        seconds[kind(out)] += (end - start) / 1000
        counts[kind(out)] += 1
    wall = float(sys.argv[2]) if len(sys.argv) > 2 else None
    total = sum(seconds.values())
    for k, s in seconds.most_common():
        share = f'  {s / total * wall / 60:6.1f} min of the wall time' if wall else ''
        print(f'{k:24s} {counts[k]:5d} steps {s / 60:7.1f} step-min{share}')
    print(f'{"all":24s} {sum(counts.values()):5d} steps {total / 60:7.1f} step-min')


if __name__ == '__main__':
    main()
