"""Reading callgrind profiles for the benchmarks that count instructions."""

import re


def calls(profile, names):
    """Calls of the functions whose names begin with one of `names`, from a
    callgrind profile (compressed names: "cfn=(id) name" once, "cfn=(id)"
    after)."""
    ids, counts, current = {}, {n: 0 for n in names}, None
    with open(profile) as f:
        for line in f:
            if line.startswith("cfn="):
                m = re.match(r"cfn=\((\d+)\)(?: (.*))?", line.strip())
                if m.group(2):
                    ids[m.group(1)] = m.group(2)
                name = ids.get(m.group(1), "")
                current = next((n for n in names if name.startswith(n)), None)
            elif line.startswith("calls=") and current:
                counts[current] += int(line.split("=")[1].split()[0])
                current = None
            elif line.startswith("fn="):
                m = re.match(r"fn=\((\d+)\)(?: (.*))?", line.strip())
                if m and m.group(2):
                    ids[m.group(1)] = m.group(2)
    return counts
