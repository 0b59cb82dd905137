#!/usr/bin/env python3
"""Checks the render farm's Kubernetes files (deploy/kubernetes/) without a cluster.

`kubectl apply --dry-run=client` needs an API server even to map kinds to resources, so the
files are checked here instead, for what a cluster would only tell at run time:
- every document has a known apiVersion and kind and a name;
- the render Job is Indexed, 1 <= parallelism <= completions, and completions is the PARTS its
  pods are told;
- the render pod's --sample-subset is $(JOB_COMPLETION_INDEX)/$(PARTS) and every $(VAR) of its
  arguments is defined by its environment;
- outputs, parts and the configuration lie on volumes the pods mount, backed by the claim and the
  ConfigMaps of the files;
- the merge Job waits for the render Job (kubectl, with a service account allowed to read Jobs),
  merges exactly the parts the render pods write, and its shell scripts parse.

    check_kubernetes.py DIR             # exit 1 with one line per fault
    check_kubernetes.py DIR --self-test # every fault of a table of broken copies is caught
"""

import copy
import pathlib
import re
import subprocess
import sys

import yaml

KNOWN_KINDS = {
    ("v1", "ConfigMap"),
    ("v1", "PersistentVolumeClaim"),
    ("v1", "ServiceAccount"),
    ("rbac.authorization.k8s.io/v1", "Role"),
    ("rbac.authorization.k8s.io/v1", "RoleBinding"),
    ("batch/v1", "Job"),
}

# Kubernetes' expansion of container arguments: $(NAME) by the environment, $$ to $, anything
# else left as written.
VAR_REF = re.compile(r"\$\$|\$\(([A-Za-z_][A-Za-z0-9_]*)\)")


def expand(text, values):
    def one(match):
        if match.group(0) == "$$":
            return "$"
        return values.get(match.group(1), match.group(0))

    return VAR_REF.sub(one, text)


def references(text):
    return {m.group(1) for m in VAR_REF.finditer(text) if m.group(1)}


def load(directory):
    docs = []
    for path in sorted(pathlib.Path(directory).glob("*.yaml")):
        with open(path, encoding="utf-8") as f:
            docs += [d for d in yaml.safe_load_all(f) if d is not None]
    return docs


def by_kind(docs, kind):
    return {d["metadata"]["name"]: d for d in docs
            if d.get("kind") == kind and isinstance(d.get("metadata"), dict)}


def pod_environment(container, config_maps):
    """The variables a container sees, with the ConfigMaps' values where they are known."""
    values = {}
    for source in container.get("envFrom", []):
        name = source.get("configMapRef", {}).get("name")
        values.update(config_maps.get(name, {}).get("data", {}))
    for var in container.get("env", []):
        values[var["name"]] = str(var.get("value", "1"))
    return values


def mount_of(path, container, volumes):
    """The volume a path of the container lies on, or None."""
    for mount in container.get("volumeMounts", []):
        root = mount["mountPath"].rstrip("/") + "/"
        if path.startswith(root):
            return volumes.get(mount["name"]), path[len(root):]
    return None, None


def option(args, name):
    return args[args.index(name) + 1] if name in args and args.index(name) + 1 < len(args) else None


def parts_pattern(text, index_names):
    """A parts path with its variables written {NAME} and the part's index written {I}."""
    text = re.sub(r"\$\(([A-Za-z_][A-Za-z0-9_]*)\)|\$\{?([A-Za-z_][A-Za-z0-9_]*)\}?",
                  lambda m: "{%s}" % (m.group(1) or m.group(2)), text)
    for name in index_names:
        text = text.replace("{%s}" % name, "{I}")
    return text


def shell_errors(script, where):
    result = subprocess.run(["sh", "-n"], input=script, text=True, capture_output=True)
    return [] if result.returncode == 0 else [f"{where}: shell script does not parse: "
                                              f"{result.stderr.strip()}"]


def check_render_job(job, config_maps, claims, errors):
    name = job["metadata"]["name"]
    spec = job.get("spec", {})
    if spec.get("completionMode") != "Indexed":
        errors.append(f"job/{name}: completionMode is not Indexed")
    completions, parallelism = spec.get("completions"), spec.get("parallelism")
    if not isinstance(completions, int) or completions < 1:
        errors.append(f"job/{name}: completions is not a positive integer")
        completions = None
    if not isinstance(parallelism, int) or parallelism < 1 or (
            completions and parallelism > completions):
        errors.append(f"job/{name}: parallelism is not between 1 and completions")
    pod = spec.get("template", {}).get("spec", {})
    if pod.get("restartPolicy") not in ("Never", "OnFailure"):
        errors.append(f"job/{name}: restartPolicy is neither Never nor OnFailure")
    volumes = {v["name"]: v for v in pod.get("volumes", [])}
    containers = pod.get("containers", [])
    if len(containers) != 1:
        errors.append(f"job/{name}: not exactly one container")
        return None
    container = containers[0]
    args = [str(a) for a in container.get("command", []) + container.get("args", [])]
    env = pod_environment(container, config_maps)
    known = set(env) | {"JOB_COMPLETION_INDEX"}
    for arg in args:
        for ref in references(arg) - known:
            errors.append(f"job/{name}: $({ref}) in the arguments is not in the environment")
    if "render" not in args:
        errors.append(f"job/{name}: the container does not run `rarazo render`")
    if option(args, "--sample-subset") != "$(JOB_COMPLETION_INDEX)/$(PARTS)":
        errors.append(f"job/{name}: --sample-subset is not $(JOB_COMPLETION_INDEX)/$(PARTS)")
    if completions and str(env.get("PARTS")) != str(completions):
        errors.append(f"job/{name}: completions {completions} differs from PARTS "
                      f"{env.get('PARTS')} of its ConfigMap")
    output = option(args, "-o") or option(args, "--output") or ""
    if "$(JOB_COMPLETION_INDEX)" not in output:
        errors.append(f"job/{name}: the part's file name does not hold $(JOB_COMPLETION_INDEX)")
    volume, relative = mount_of(output, container, volumes)
    claim = (volume or {}).get("persistentVolumeClaim", {}).get("claimName")
    if claim not in claims:
        errors.append(f"job/{name}: the parts ({output}) are not on a mounted claim of the files")
    conf = option(args, "--conf")
    if conf is not None:
        volume, key = mount_of(conf, container, volumes)
        source = config_maps.get((volume or {}).get("configMap", {}).get("name"), {})
        if key not in source.get("data", {}):
            errors.append(f"job/{name}: --conf {conf} is not a key of a mounted ConfigMap")
    return {"claim": claim, "mount": output[:len(output) - len(relative)] if relative else None,
            "parts": parts_pattern(output, ["JOB_COMPLETION_INDEX"])}


def check_merge_job(job, render_name, render, docs, errors):
    name = job["metadata"]["name"]
    pod = job.get("spec", {}).get("template", {}).get("spec", {})
    account = pod.get("serviceAccountName")
    if account not in by_kind(docs, "ServiceAccount"):
        errors.append(f"job/{name}: service account {account} is not in the files")
    roles = by_kind(docs, "Role")
    allowed = set()
    for binding in by_kind(docs, "RoleBinding").values():
        if any(s.get("kind") == "ServiceAccount" and s.get("name") == account
               for s in binding.get("subjects", [])):
            for rule in roles.get(binding.get("roleRef", {}).get("name"), {}).get("rules", []):
                if "batch" in rule.get("apiGroups", []) and "jobs" in rule.get("resources", []):
                    allowed |= set(rule.get("verbs", []))
    if not {"get", "watch"} <= allowed:
        errors.append(f"job/{name}: service account {account} may not get and watch Jobs")
    waits = False
    for init in pod.get("initContainers", []):
        script = expand(" ".join(str(a) for a in init.get("command", []) + init.get("args", [])),
                        {})
        waits |= bool(re.search(rf"\bkubectl\b[^\n]*\bjobs?[/ ]+{render_name}\b", script)) and (
            "Complete" in script or "condition=complete" in script)
        for arg in init.get("args", []):
            if "\n" in str(arg):
                errors += shell_errors(expand(str(arg), {}), f"job/{name} init container")
    if not waits:
        errors.append(f"job/{name}: no init container waits with kubectl for job/{render_name}")
    volumes = {v["name"]: v for v in pod.get("volumes", [])}
    containers = pod.get("containers", [])
    if len(containers) != 1:
        errors.append(f"job/{name}: not exactly one container")
        return
    container = containers[0]
    env = pod_environment(container, by_kind(docs, "ConfigMap"))
    words = [str(a) for a in container.get("command", []) + container.get("args", [])]
    script = expand("\n".join(words), env)
    if not re.search(r"\bmerge\b", script):
        errors.append(f"job/{name}: the container does not run `rarazo merge`")
    for arg in container.get("args", []):
        if "\n" in str(arg):
            errors += shell_errors(expand(str(arg), {}), f"job/{name}")
    claim_mounts = [m["mountPath"].rstrip("/") + "/" for m in container.get("volumeMounts", [])
                    if volumes.get(m["name"], {}).get("persistentVolumeClaim", {})
                    .get("claimName") == render["claim"]]
    if render["mount"] not in claim_mounts:
        errors.append(f"job/{name}: claim {render['claim']} is not mounted at {render['mount']} "
                      "as in the render pods")
    source = "\n".join(str(a) for a in container.get("args", []))
    merged = {parts_pattern(m.group(1), ["i"])
              for m in re.finditer(r'"([^"\s]*\.part-[^"\s]*)"', source)}
    if merged != {render["parts"]}:
        errors.append(f"job/{name}: merges {sorted(merged)}, the render pods write "
                      f"{render['parts']}")
    output = re.search(r"-o\s+\"?([^\"\s]+)", source)
    if not output or not any(output.group(1).startswith(m) for m in claim_mounts):
        errors.append(f"job/{name}: the merged frame is not written to the shared claim")


def check(docs):
    errors = []
    for doc in docs:
        if not isinstance(doc, dict) or (doc.get("apiVersion"), doc.get("kind")) not in KNOWN_KINDS:
            errors.append(f"unknown apiVersion/kind: {doc.get('apiVersion')}/{doc.get('kind')}"
                          if isinstance(doc, dict) else "a document is not a mapping")
        elif not doc.get("metadata", {}).get("name"):
            errors.append(f"a {doc['kind']} has no metadata.name")
    if errors:
        return errors
    jobs = by_kind(docs, "Job")
    indexed = [j for j in jobs.values() if "completions" in j.get("spec", {})
               or j.get("spec", {}).get("completionMode")]
    if len(indexed) != 1 or len(jobs) != 2:
        return errors + ["expected one render Job (with completions) and one merge Job"]
    render_job = indexed[0]
    render = check_render_job(render_job, by_kind(docs, "ConfigMap"),
                              by_kind(docs, "PersistentVolumeClaim"), errors)
    if render is None:
        return errors
    merge_job = next(j for j in jobs.values() if j is not render_job)
    check_merge_job(merge_job, render_job["metadata"]["name"], render, docs, errors)
    return errors


def find(docs, kind, predicate=lambda d: True):
    return next(d for d in docs if d["kind"] == kind and predicate(d))


def render_job(docs):
    return find(docs, "Job", lambda d: "completions" in d["spec"])


def merge_job(docs):
    return find(docs, "Job", lambda d: "completions" not in d["spec"])


def render_args(docs):
    return render_job(docs)["spec"]["template"]["spec"]["containers"][0]["args"]


def replace_in(values, old, new):
    values[:] = [v.replace(old, new) if isinstance(v, str) else v for v in values]


def merge_args(docs):
    return merge_job(docs)["spec"]["template"]["spec"]["containers"][0]["args"]


def init_args(docs):
    return merge_job(docs)["spec"]["template"]["spec"]["initContainers"][0]["args"]


# Faults each of which the check must report.
BREAKAGES = [
    ("a kind of the wrong group",
     lambda d: find(d, "Role").update(apiVersion="v1")),
    ("the render Job is not Indexed",
     lambda d: render_job(d)["spec"].pop("completionMode")),
    ("parallelism above completions",
     lambda d: render_job(d)["spec"].update(parallelism=render_job(d)["spec"]["completions"] + 1)),
    ("completions differs from PARTS",
     lambda d: render_job(d)["spec"].update(completions=render_job(d)["spec"]["completions"] + 1,
                                            parallelism=1)),
    ("the subset does not use the index",
     lambda d: replace_in(render_args(d), "$(JOB_COMPLETION_INDEX)/", "0/")),
    ("an argument names an undefined variable",
     lambda d: replace_in(render_args(d), "$(PASSES)", "$(PASES)")),
    ("the parts are written off the shared volume",
     lambda d: replace_in(render_args(d), "/farm/", "/tmp/")),
    ("the configuration file is not mounted",
     lambda d: replace_in(render_args(d), "render.conf", "other.conf")),
    ("the merge waits for nothing",
     lambda d: merge_job(d)["spec"]["template"]["spec"].pop("initContainers")),
    ("the merge waits for another Job",
     lambda d: replace_in(init_args(d), "rarazo-render", "rarazo-other")),
    ("the merge may not read Jobs",
     lambda d: find(d, "Role")["rules"][0].update(verbs=["get"])),
    ("the merge reads parts of another name",
     lambda d: replace_in(merge_args(d), ".part-$i-", ".part$i-")),
    ("the merge's script does not parse",
     lambda d: replace_in(merge_args(d), "done", "")),
    ("the wait's script does not parse",
     lambda d: replace_in(init_args(d), "esac", "")),
    ("the merge does not mount the claim",
     lambda d: merge_job(d)["spec"]["template"]["spec"]["containers"][0].pop("volumeMounts")),
]


def self_test(docs):
    failures = [f"the files themselves: {e}" for e in check(docs)]
    for what, breakage in BREAKAGES:
        broken = copy.deepcopy(docs)
        breakage(broken)
        if not check(broken):
            failures.append(f"not caught: {what}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(BREAKAGES) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--self-test"):
        print("usage: check_kubernetes.py DIR [--self-test]", file=sys.stderr)
        return 2
    docs = load(argv[1])
    if len(argv) == 3:
        return self_test(docs)
    errors = check(docs)
    for error in errors:
        print(f"{argv[1]}: {error}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
