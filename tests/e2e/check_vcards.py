#!/usr/bin/python3
"""Reads the roster's vCards with python3-vobject and its CSV export with Python's csv
module, two readers independent of the program, and checks that every card holds every
field of its member. Arguments: the CSV export and the vCard export, in the same order."""
import csv
import sys

import vobject


def values(card, name):
    return [p for p in card.contents.get(name, [])]


def one(card, name):
    found = values(card, name)
    return found[0] if found else None


def main(csv_path, vcf_path):
    with open(csv_path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.DictReader(f))
    with open(vcf_path, encoding="utf-8", newline="") as f:
        cards = list(vobject.readComponents(f.read()))
    problems = []

    def expect(what, got, wanted):
        if got != wanted:
            problems.append(f"{what}: card has {got!r}, member has {wanted!r}")

    expect("number of cards", len(cards), len(rows))
    for row, card in zip(rows, cards):
        who = f"{row['Last name']!r}"
        expect(who + " VERSION", one(card, "version").value, "4.0")
        n = one(card, "n").value
        expect(who + " N family", n.family, row["Last name"])
        expect(who + " N given", n.given, row["First name"])
        expect(who + " N additional", n.additional, row["Middle initial"])
        parts = [row["First name"], row["Middle initial"] + "." if row["Middle initial"] else "",
                 row["Last name"]]
        expect(who + " FN", one(card, "fn").value, " ".join(p for p in parts if p))
        org = one(card, "org")
        expect(who + " ORG", org.value if org else [""], [row["Club"]])
        role = one(card, "role")
        expect(who + " ROLE", role.value if role else "", row["Office held"])
        adr = one(card, "adr")
        if adr is None:
            got = ("", "", "", "")
        else:
            got = (adr.value.street, adr.value.city, adr.value.region, adr.value.code)
            expect(who + " ADR type", adr.params.get("TYPE"), ["home"])
        expect(who + " ADR", got, (row["Street"], row["City"], row["State"], row["ZIP code"]))
        phones = {p.params["TYPE"][0]: p.value for p in values(card, "tel")}
        expect(who + " TEL home", phones.get("home", ""), row["Home phone"])
        expect(who + " TEL work", phones.get("work", ""), row["Work phone"])
        bday = one(card, "bday")
        birthday = row["Birthday"]
        month, day = birthday[:2], birthday[3:]
        calendar = birthday and 1 <= int(month) <= 12 and 1 <= int(day) <= 31
        wanted = "--" + month + day if calendar else birthday
        expect(who + " BDAY", bday.value if bday else "", wanted)
        related = one(card, "related")
        expect(who + " RELATED", related.value if related else "", row["Spouse"])
        if related is not None:
            expect(who + " RELATED type", related.params.get("TYPE"), ["spouse"])
        joined = one(card, "x-guild-joined")
        expect(who + " X-GUILD-JOINED", joined.value if joined else "", row["Date joined"].replace("-", ""))
        note = one(card, "note")
        expect(who + " NOTE", note.value if note else "", row["Memo"])
    for p in problems:
        print(p)
    print(f"{len(cards)} cards checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
