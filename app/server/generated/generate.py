#!/usr/bin/env python3
"""Writes the REST client's records and operation builders from their description.

Each description file (description/<Area>.json) becomes API<Area>.h and
API<Area>.cpp; APIRecordTable.cpp lists every JSON record for the generic
coding test. A description file holds:

  "records": { "<Name>": {
      "enums":  { "<Enum>": ["raw", "caseName=raw", ...] },   # cases in order
      "enumsOf": "<Record>",                                    # copies of its enumerations
      "fields": ["<name> <key> <kind>", "<name> <kind>", ...],  # declaration order
      "query":  true,                                           # a query-parameter record
      "decodeOnly": true },                                     # an answer that is never written
  ... }
  "operations": [ { "id": "Controller_op", "method": "GET", "path": "/a/{param}",
      "query": ["<name> <key> <kind>", ...],     # inline query parameters, in order
      "params": "Paths.<Record>?",                # or a query-parameter record
      "body": "<Record>" | "<Record>?" | "bytes",
      "response": "<Record>" | "[<Record>]" }, ... ]

A kind is text, bool, int32, int64, float, double, date, uuid, url, any, an
enumeration (its bare name inside its record, else "<Record>.<Enum>") or a
record, optionally as a list "[kind]" or an object of text keys "{kind}",
followed by "?" for optional (absent when missing or null, never written as
null) or "!" for a value that is always written and reads as false, 0 or
empty when missing or null ("bool!true": reads, and is made, true). Records named "Paths.<Name>" are nested in the
Paths namespace; "decodeOnly": true leaves a record without encode(). An
operation's body may also be "bytes": raw bytes the caller supplies.

Files are rewritten only when their text changes, so an edit to one area
recompiles only what depends on it.
"""

import argparse
import json
import os
import re
import sys

SCALARS = {
    "text": ("QString", '"text"'),
    "bool": ("bool", "true"),
    "int32": ("qint32", "7"),
    "int64": ("qint64", "7"),
    "float": ("float", "1.5"),
    "double": ("double", "2.5"),
    "date": ("QDateTime", '"2025-03-01T09:30:12.345Z"'),
    "uuid": ("QUuid", '"6F9619FF-8B86-D011-B42D-00C04FC964FF"'),
    "url": ("QUrl", '"https://example.com/files/a.m4a"'),
    "any": ("AnyJSON", '{"a": [1.5, "x", true, {"b": 2}]}'),
}

CPP_KEYWORDS = set(
    """alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
    char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
    co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern
    false float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr
    operator or or_eq private protected public register reinterpret_cast requires return short signed
    sizeof static static_assert static_cast struct switch template this thread_local throw true try
    typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
    signals slots emit""".split()
)


class DescriptionError(Exception):
    pass


def identifier(name):
    return name + "_" if name in CPP_KEYWORDS else name


def case_name(raw):
    parts = [p for p in re.split(r"[^A-Za-z0-9]+", raw) if p]
    if not parts:
        raise DescriptionError(f"enumeration value {raw!r} needs an explicit case name (name=raw)")
    name = parts[0][0].lower() + parts[0][1:] + "".join(p[0].upper() + p[1:] for p in parts[1:])
    if name[0].isdigit():
        name = "_" + name
    return identifier(name)


class Enum:
    def __init__(self, owner, name, cases):
        self.owner = owner
        self.name = name
        self.cases = []
        for case in cases:
            if "=" in case:
                cname, raw = case.split("=", 1)
            else:
                cname, raw = case_name(case), case
            self.cases.append((identifier(cname), raw))
        if not self.cases:
            raise DescriptionError(f"{owner.name}.{name} has no cases")

    @property
    def cpp(self):
        return f"{self.owner.cpp}::{self.name}"


class Kind:
    """A resolved field kind: scalar, enumeration or record, maybe a list."""

    def __init__(self, base, container, presence, default=None):
        self.base = base  # scalar name, Enum or Record
        self.container = container  # None, "list" or "map"
        self.presence = presence  # required, optional, defaulted
        self.default = default  # a defaulted field's own default: None or "true"

    @property
    def element_cpp(self):
        if isinstance(self.base, str):
            return SCALARS[self.base][0]
        return self.base.cpp

    @property
    def value_cpp(self):
        if self.container == "list":
            return f"QList<{self.element_cpp}>"
        if self.container == "map":
            return f"QMap<QString, {self.element_cpp}>"
        return self.element_cpp

    @property
    def member_cpp(self):
        return f"std::optional<{self.value_cpp}>" if self.presence == "optional" else self.value_cpp

    def sample(self):
        if self.default == "true":
            # The sample differs from the default, so a dropped key shows.
            element = "false"
        elif isinstance(self.base, str):
            element = SCALARS[self.base][1]
        elif isinstance(self.base, Enum):
            element = json.dumps(self.base.cases[-1][1])
        else:
            element = self.base.sample()
        if self.container == "list":
            return f"[{element}]"
        if self.container == "map":
            return '{"key": %s}' % element
        return element


def parse_kind(text, where):
    presence = "required"
    default = None
    if text.endswith("?"):
        presence, text = "optional", text[:-1]
    elif text.endswith("!true"):
        presence, default, text = "defaulted", "true", text[:-5]
        if text != "bool":
            raise DescriptionError(f"{where}: only bool takes the default true")
    elif text.endswith("!"):
        presence, text = "defaulted", text[:-1]
    container = None
    if text.startswith("[") and text.endswith("]"):
        container, text = "list", text[1:-1]
    elif text.startswith("{") and text.endswith("}"):
        container, text = "map", text[1:-1]
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.]*", text):
        raise DescriptionError(f"{where}: bad kind {text!r}")
    return text, container, presence, default


class Field:
    def __init__(self, record, line):
        parts = line.split()
        if len(parts) == 2:
            parts = [parts[0], parts[0], parts[1]]
        if len(parts) != 3:
            raise DescriptionError(f"{record.name}: field line {line!r} is not 'name [key] kind'")
        self.name = identifier(parts[0])
        self.key = parts[1]
        self.kind_text = parts[2]
        self.where = f"{record.name}.{parts[0]}"
        self.kind = None


class Record:
    def __init__(self, area, name, spec):
        self.area = area
        self.name = name
        self.in_paths = name.startswith("Paths.")
        self.short = name.split(".", 1)[1] if self.in_paths else name
        self.is_query = bool(spec.get("query", False))
        self.decode_only = bool(spec.get("decodeOnly", False))
        self.enums = {n: Enum(self, n, c) for n, c in spec.get("enums", {}).items()}
        self.fields = [Field(self, line) for line in spec.get("fields", [])]
        unknown = set(spec) - {"enums", "fields", "query", "decodeOnly"}
        if unknown:
            raise DescriptionError(f"{name}: unknown entries {sorted(unknown)}")
        if self.is_query and not self.in_paths:
            raise DescriptionError(f"{name}: a query-parameter record belongs in Paths")
        keys = [f.key for f in self.fields]
        if len(set(keys)) != len(keys):
            raise DescriptionError(f"{name}: a key is used twice")

    @property
    def cpp(self):
        return f"Paths::{self.short}" if self.in_paths else self.name

    def deps(self):
        return {f.kind.base if isinstance(f.kind.base, Record) else f.kind.base.owner
                for f in self.fields if not isinstance(f.kind.base, str)} - {self}

    def sample(self):
        members = ", ".join(f"{json.dumps(f.key)}: {f.kind.sample()}" for f in self.fields)
        return "{" + members + "}"


class Model:
    def __init__(self, files):
        self.areas = []  # (area, records, operations)
        self.records = {}
        self.specs = {}
        for path in files:
            area = os.path.splitext(os.path.basename(path))[0]
            with open(path, encoding="utf-8") as f:
                try:
                    spec = json.load(f)
                except json.JSONDecodeError as e:
                    raise DescriptionError(f"{path}: {e}")
            records = []
            for name, rspec in spec.get("records", {}).items():
                # A record may nest copies of another record's enumerations.
                if "enumsOf" in rspec:
                    source = rspec.pop("enumsOf")
                    if source not in self.specs:
                        raise DescriptionError(f"{name}: enumsOf names {source!r}, not described before it")
                    rspec["enums"] = {**self.specs[source].get("enums", {}), **rspec.get("enums", {})}
                self.specs[name] = rspec
                if name in self.records:
                    raise DescriptionError(f"{name} is described twice")
                record = Record(area, name, rspec)
                self.records[name] = record
                records.append(record)
            self.areas.append((area, records, spec.get("operations", [])))
        for record in self.records.values():
            for field in record.fields:
                base, container, presence, default = parse_kind(field.kind_text, field.where)
                field.kind = Kind(self.resolve(base, record, field.where), container, presence, default)
                nested = field.kind.base
                if isinstance(nested, Record) and (nested.is_query or (nested.decode_only and not record.decode_only)):
                    raise DescriptionError(f"{field.where}: {nested.name} cannot be written inside {record.name}")
        self.operations = {}
        for area, _, ops in self.areas:
            for op in ops:
                if op["id"] in self.operations:
                    raise DescriptionError(f"operation {op['id']} is described twice")
                self.operations[op["id"]] = Operation(self, area, op)
        self.check_area_order()

    def check_area_order(self):
        # Each area's header includes those of the areas it uses.
        deps = {area: set(self.area_deps(area, records, ops)) for area, records, ops in self.areas}
        done = set()

        def visit(area, stack):
            if area in stack:
                raise DescriptionError(f"areas refer to each other: {' -> '.join(stack + [area])}")
            if area not in done:
                for dep in sorted(deps[area]):
                    visit(dep, stack + [area])
                done.add(area)

        for area in deps:
            visit(area, [])

    def resolve(self, name, record, where):
        if name in SCALARS:
            return name
        if record is not None and name in record.enums:
            return record.enums[name]
        if name in self.records:
            return self.records[name]
        owner, _, enum = name.rpartition(".")
        if owner in self.records and enum in self.records[owner].enums:
            return self.records[owner].enums[enum]
        raise DescriptionError(f"{where}: unknown kind {name!r}")

    def area_deps(self, area, records, ops):
        deps = set()
        for record in records:
            deps |= {d.area for d in record.deps()}
        for op in self.operations.values():
            if op.area == area:
                deps |= {r.area for r in op.records()}
        deps.discard(area)
        return sorted(deps)


class Operation:
    def __init__(self, model, area, spec):
        self.area = area
        self.id = spec["id"]
        self.method = spec["method"]
        self.path = spec["path"]
        unknown = set(spec) - {"id", "method", "path", "query", "params", "body", "response"}
        if unknown:
            raise DescriptionError(f"{self.id}: unknown entries {sorted(unknown)}")
        if self.method not in ("GET", "POST", "PUT", "PATCH", "DELETE"):
            raise DescriptionError(f"{self.id}: method {self.method!r}")
        if not re.fullmatch(r"[A-Za-z]+_[A-Za-z0-9]+", self.id):
            raise DescriptionError(f"{self.id}: an identifier is Controller_operation")
        self.path_params = re.findall(r"\{([A-Za-z_][A-Za-z0-9_]*)\}", self.path)
        self.query = []
        for line in spec.get("query", []):
            parts = line.split()
            if len(parts) == 2:
                parts = [parts[0], parts[0], parts[1]]
            base, container, presence, _ = parse_kind(parts[2], f"{self.id}.{parts[0]}")
            kind = Kind(model.resolve(base, None, self.id), container, presence)
            if container or isinstance(kind.base, Record) or base == "any":
                raise DescriptionError(f"{self.id}.{parts[0]}: a query item holds one scalar")
            self.query.append((identifier(parts[0]), parts[1], kind))
        self.params = None
        self.params_optional = False
        if "params" in spec:
            name = spec["params"]
            self.params_optional = name.endswith("?")
            self.params = model.resolve(name.rstrip("?"), None, self.id)
            if not isinstance(self.params, Record) or not self.params.is_query:
                raise DescriptionError(f"{self.id}: params must name a query-parameter record")
        if self.params and self.query:
            raise DescriptionError(f"{self.id}: either query items or a parameter record")
        self.body = None
        self.raw_body = spec.get("body") == "bytes"
        if "body" in spec and not self.raw_body:
            base, container, presence, _ = parse_kind(spec["body"], self.id)
            self.body = Kind(model.resolve(base, None, self.id), container, presence)
            if isinstance(self.body.base, Record) and (self.body.base.decode_only or self.body.base.is_query):
                raise DescriptionError(f"{self.id}: {self.body.base.name} cannot be a body")
        self.response = None
        if spec.get("response"):
            base, container, presence, _ = parse_kind(spec["response"], self.id)
            if presence != "required":
                raise DescriptionError(f"{self.id}: a response cannot be optional")
            self.response = Kind(model.resolve(base, None, self.id), container, presence)

    def records(self):
        kinds = [k for k in (self.body, self.response) if k] + [q[2] for q in self.query]
        out = {k.base if isinstance(k.base, Record) else k.base.owner for k in kinds if not isinstance(k.base, str)}
        if self.params:
            out.add(self.params)
        return out

    @property
    def response_cpp(self):
        return self.response.value_cpp if self.response else "void"

    def signature(self):
        args = [f"const QString& {identifier(p)}" for p in self.path_params]
        for name, _, kind in self.query:
            args.append(f"const {kind.member_cpp}& {name}")
        if self.params:
            t = self.params.cpp
            args.append(f"std::optional<{t}> parameters" if self.params_optional else f"{t} parameters")
        if self.body:
            args.append(f"{self.body.member_cpp} body")
        if self.raw_body:
            args.append("QByteArray body")
        return f"APIRequest<{self.response_cpp}> {self.id}({', '.join(args)})"


def topo(records):
    ordered, seen = [], set()

    def visit(record, stack):
        if record in seen:
            return
        if record in stack:
            raise DescriptionError(f"records refer to each other: {record.name}")
        for dep in sorted(record.deps(), key=lambda r: r.name):
            if dep.area == record.area:
                visit(dep, stack | {record})
        seen.add(record)
        ordered.append(record)

    for record in records:
        visit(record, set())
    return ordered


def cpp_string(text):
    return "QStringLiteral(" + json.dumps(text) + ")"


def open_ns(record):
    return ("namespace Paths {\n", "} // namespace Paths\n") if record.in_paths else ("", "")


def header(model, area, records, ops):
    out = ["// Generated from description/%s.json by generate.py; do not edit.\n#pragma once\n" % area,
           '#include "app/server/generated/APIRequest.h"']
    out += [f'#include "app/server/generated/API{dep}.h"' for dep in model.area_deps(area, records, ops)]
    out.append("\n#include <array>\n#include <optional>\n#include <string_view>\n\nnamespace corvane {\n")
    for record in topo(records):
        begin, end = open_ns(record)
        out.append(begin + f"struct {record.short} {{")
        for enum in record.enums.values():
            out.append(f"    enum class {enum.name} {{ {', '.join(c for c, _ in enum.cases)} }};")
        for field in record.fields:
            initial = field.kind.default or ""
            out.append(f"    {field.kind.member_cpp} {field.name} {{{initial}}};")
        out.append("")
        if record.is_query:
            out.append("    // One item per present field, in field order.")
            out.append("    APIQueryItems queryItems() const;")
        else:
            out.append(f"    static {record.short} decode(const JSONValue& json, const CodingPath& path = {{}});")
            if not record.decode_only:
                out.append("    JSONValue encode() const;")
        out.append(f"    friend bool operator==(const {record.short}&, const {record.short}&) = default;")
        out.append("};")
        out.append(f"size_t qHash(const {record.short}& value, size_t seed = 0);")
        out.append(end)
        for enum in record.enums.values():
            cases = ", ".join(f'RawCase {{ {enum.cpp}::{c}, std::string_view("{r}") }}' for c, r in enum.cases)
            out.append(f"template <> struct RawEnumTraits<{enum.cpp}> {{\n"
                       f"    static constexpr std::array values {{ {cases} }};\n}};\n")
    area_ops = [op for op in model.operations.values() if op.area == area]
    if area_ops:
        out.append("namespace Paths {")
        out += [op.signature() + ";" for op in area_ops]
        out.append("} // namespace Paths\n")
    out.append("} // namespace corvane")
    return "\n".join(out) + "\n"


def source(model, area, records, ops):
    out = ["// Generated from description/%s.json by generate.py; do not edit.\n" % area,
           f'#include "app/server/generated/API{area}.h"\n', "namespace corvane {\n"]
    for record in topo(records):
        t, cpp = record.short, record.cpp
        if record.is_query:
            out.append(f"APIQueryItems {cpp}::queryItems() const\n{{\n    APIQuery query;")
            out += [f"    query.add({cpp_string(f.key)}, {f.name});" for f in record.fields]
            out.append("    return query.items();\n}\n")
        else:
            out.append(f"{cpp} {cpp}::decode(const JSONValue& json, const CodingPath& path)\n{{")
            if record.fields:
                out.append("    const JSONObject& members = Coding::object(json, path);")
                out.append(f"    return {t} {{")
                for field in record.fields:
                    fallback = f", {field.kind.default}" if field.kind.default else ""
                    out.append(f"        Coding::{field.kind.presence}<{field.kind.value_cpp}>"
                               f"(members, {cpp_string(field.key)}, path{fallback}),")
                out.append("    };\n}\n")
            else:
                out.append(f"    Coding::object(json, path);\n    return {t} {{}};\n}}\n")
            if not record.decode_only:
                out.append(f"JSONValue {cpp}::encode() const\n{{\n    JSONObject members;")
                out += [f"    Coding::put(members, {cpp_string(f.key)}, {f.name});" for f in record.fields]
                out.append("    return JSONValue(std::move(members));\n}\n")
        ns = "Paths::" if record.in_paths else ""
        unused = "" if record.fields else "\n    Q_UNUSED(value);"
        out.append(f"size_t {ns}qHash(const {cpp}& value, size_t seed)\n{{{unused}")
        out += [f"    seed = Coding::hash(seed, value.{f.name});" for f in record.fields]
        out.append("    return seed;\n}\n")
    for op in [op for op in model.operations.values() if op.area == area]:
        path = re.split(r"\{[A-Za-z_][A-Za-z0-9_]*\}", op.path)
        pieces = []
        for i, literal in enumerate(path):
            if literal:
                pieces.append(cpp_string(literal))
            if i < len(op.path_params):
                pieces.append(f"pathSegment({identifier(op.path_params[i])})")
        path_expr = " + ".join(pieces) if pieces else 'QStringLiteral("/")'
        out.append(f"{op.signature().replace(op.id, 'Paths::' + op.id, 1)}\n{{")
        out.append(f"    APIRequest<{op.response_cpp}> request(\"{op.method}\", {path_expr}, {cpp_string(op.id)});")
        if op.query:
            out.append("    APIQuery query;")
            out += [f"    query.add({cpp_string(key)}, {name});" for name, key, _ in op.query]
            out.append("    request.query = query.items();")
        if op.params:
            if op.params_optional:
                out.append("    if (parameters)\n        request.query = parameters->queryItems();")
            else:
                out.append("    request.query = parameters.queryItems();")
        if op.body:
            out.append("    request.setBody(std::move(body));")
        if op.raw_body:
            out.append("    request.rawBody = std::move(body);")
        out.append("    return request;\n}\n")
    out.append("} // namespace corvane")
    return "\n".join(out) + "\n"


def record_table(model):
    out = ["// Generated by generate.py; do not edit.\n", '#include "app/server/generated/APIRecordTable.h"\n']
    out += [f'#include "app/server/generated/API{area}.h"' for area, _, _ in model.areas]
    out.append("""
namespace corvane {

namespace {

template <typename T> JSONValue roundTrip(const JSONValue& json) { return T::decode(json).encode(); }

template <typename T> bool sameRecord(const JSONValue& a, const JSONValue& b)
{
    const T x = T::decode(a);
    const T y = T::decode(b);
    return x == y && qHash(x) == qHash(y);
}

} // namespace

const std::vector<APIRecordInfo>& apiRecordTable()
{
    static const std::vector<APIRecordInfo> table {""")
    presence = {"required": "APIRecordField::required", "optional": "APIRecordField::optional",
                "defaulted": "APIRecordField::defaulted"}
    for area, records, _ in model.areas:
        for record in records:
            if record.is_query:
                continue
            fields = ", ".join(f"{{ {json.dumps(f.key)}, {presence[f.kind.presence]} }}" for f in record.fields)
            round_trip = "nullptr" if record.decode_only else f"&roundTrip<{record.cpp}>"
            out.append(f"        {{ \"{record.name}\", R\"json({record.sample()})json\",\n"
                       f"            {{ {fields} }},\n"
                       f"            {round_trip}, &sameRecord<{record.cpp}> }},")
    out.append("    };\n    return table;\n}\n\n} // namespace corvane")
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("descriptions", nargs="+")
    args = parser.parse_args()
    try:
        model = Model(sorted(args.descriptions))
        os.makedirs(args.out, exist_ok=True)
        for area, records, ops in model.areas:
            write_if_changed(os.path.join(args.out, f"API{area}.h"), header(model, area, records, ops))
            write_if_changed(os.path.join(args.out, f"API{area}.cpp"), source(model, area, records, ops))
        write_if_changed(os.path.join(args.out, "APIRecordTable.cpp"), record_table(model))
    except DescriptionError as e:
        print(f"generate.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
