#!/usr/bin/env python3
"""A made-up machine list with the size and element shape of MAME's -listxml,
for the identification benchmark where Debian's mame cannot be installed.
  make_rom_list.py OUT [BYTES [ROMS]]   (default 269,343,500 bytes, 336,504 roms)
The same arguments always give the same file."""
import random
import sys

out_path = sys.argv[1]
target = int(sys.argv[2]) if len(sys.argv) > 2 else 269_343_500
roms_wanted = int(sys.argv[3]) if len(sys.argv) > 3 else 336_504
random.seed(48)

HEAD = """<?xml version="1.0"?>
<!DOCTYPE mame [
<!ELEMENT mame (machine+)>
\t<!ATTLIST mame build CDATA #IMPLIED>
\t<!ELEMENT machine (description, year?, manufacturer?, rom*, device_ref*, chip*, display*, sound?, input?, dipswitch*, port*, driver?, feature*, slot*)>
\t\t<!ATTLIST machine name CDATA #REQUIRED>
\t\t<!ATTLIST machine sourcefile CDATA #IMPLIED>
\t\t<!ATTLIST machine isbios (yes|no) "no">
\t\t<!ATTLIST machine isdevice (yes|no) "no">
\t\t<!ATTLIST machine runnable (yes|no) "yes">
\t\t<!ATTLIST machine cloneof CDATA #IMPLIED>
\t\t<!ATTLIST machine romof CDATA #IMPLIED>
\t\t<!ELEMENT description (#PCDATA)>
\t\t<!ELEMENT year (#PCDATA)>
\t\t<!ELEMENT manufacturer (#PCDATA)>
\t\t<!ELEMENT rom EMPTY>
\t\t\t<!ATTLIST rom name CDATA #REQUIRED>
\t\t\t<!ATTLIST rom size CDATA #REQUIRED>
\t\t\t<!ATTLIST rom crc CDATA #IMPLIED>
\t\t\t<!ATTLIST rom sha1 CDATA #IMPLIED>
\t\t\t<!ATTLIST rom region CDATA #IMPLIED>
\t\t\t<!ATTLIST rom offset CDATA #IMPLIED>
\t\t\t<!ATTLIST rom status (baddump|nodump|good) "good">
\t\t\t<!ATTLIST rom optional (yes|no) "no">
\t\t<!ELEMENT device_ref EMPTY>
\t\t\t<!ATTLIST device_ref name CDATA #REQUIRED>
\t\t<!ELEMENT chip EMPTY>
\t\t\t<!ATTLIST chip name CDATA #REQUIRED>
\t\t\t<!ATTLIST chip tag CDATA #IMPLIED>
\t\t\t<!ATTLIST chip type (cpu|audio) #REQUIRED>
\t\t\t<!ATTLIST chip clock CDATA #IMPLIED>
\t\t<!ELEMENT dipswitch (diplocation*, dipvalue*)>
\t\t\t<!ATTLIST dipswitch name CDATA #REQUIRED>
\t\t\t<!ATTLIST dipswitch tag CDATA #REQUIRED>
\t\t\t<!ATTLIST dipswitch mask CDATA #REQUIRED>
\t\t\t<!ELEMENT diplocation EMPTY>
\t\t\t\t<!ATTLIST diplocation name CDATA #REQUIRED>
\t\t\t\t<!ATTLIST diplocation number CDATA #REQUIRED>
\t\t\t\t<!ATTLIST diplocation inverted (yes|no) "no">
\t\t\t<!ELEMENT dipvalue EMPTY>
\t\t\t\t<!ATTLIST dipvalue name CDATA #REQUIRED>
\t\t\t\t<!ATTLIST dipvalue value CDATA #REQUIRED>
\t\t\t\t<!ATTLIST dipvalue default (yes|no) "no">
]>

<mame build="0.251 (generated)" debug="no" mameconfig="10">
"""

SIZES = [32, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536]
REGIONS = ["maincpu", "audiocpu", "mcu", "gfx1", "gfx2", "proms", "user1"]


def hexdigits(n):
    return "%0*x" % (n, random.getrandbits(4 * n))


def rom():
    size = random.choice(SIZES)
    status = random.random()
    if status < 0.01:
        return '\t\t<rom name="r%s.bin" size="%d" status="nodump" region="%s" offset="0"/>\n' % (
            hexdigits(4), size, random.choice(REGIONS))
    bad = ' status="baddump"' if status < 0.02 else ""
    return '\t\t<rom name="r%s.bin" size="%d" crc="%s" sha1="%s"%s region="%s" offset="%x"/>\n' % (
        hexdigits(4), size, hexdigits(8), hexdigits(40), bad, random.choice(REGIONS), random.randrange(0, 65536))


def filler():
    lines = ['\t\t<dipswitch name="Coinage %s" tag="DSW%d" mask="%d">\n' % (hexdigits(3), random.randrange(4),
                                                                              random.randrange(256))]
    for i in range(random.randrange(1, 4)):
        lines.append('\t\t\t<diplocation name="SW1" number="%d"/>\n' % (i + 1))
    for i in range(random.randrange(2, 6)):
        lines.append('\t\t\t<dipvalue name="%d Coin/%d Credit" value="%d"%s/>\n' % (
            i + 1, i + 1, i, ' default="yes"' if i == 0 else ""))
    lines.append("\t\t</dipswitch>\n")
    return "".join(lines)


def machine(index, roms):
    parts = ['\t<machine name="m%05d" sourcefile="src%03d.cpp">\n' % (index, index % 997),
             "\t\t<description>Machine %d (set %s)</description>\n" % (index, hexdigits(2)),
             "\t\t<year>19%02d</year>\n" % random.randrange(70, 100),
             "\t\t<manufacturer>Maker %d</manufacturer>\n" % random.randrange(400)]
    parts += [rom() for _ in range(roms)]
    parts.append('\t\t<device_ref name="z80"/>\n')
    parts.append('\t\t<chip type="cpu" tag="maincpu" name="Zilog Z80" clock="3072000"/>\n')
    parts.append('\t\t<chip type="audio" tag="speaker" name="Speaker"/>\n')
    parts.append('\t\t<display tag="screen" type="raster" rotate="0" width="256" height="224" refresh="60.000000"/>\n')
    parts.append('\t\t<sound channels="1"/>\n')
    parts.append('\t\t<input players="2" coins="2">\n\t\t\t<control type="joy" player="1" buttons="1" ways="4"/>\n'
                 '\t\t</input>\n')
    return parts


def main():
    written = 0
    roms_done = 0
    average_roms = 7.0  # the mean of randrange(1, 14)
    expected_machines = int(roms_wanted / average_roms) + 1
    with open(out_path, "w") as out:
        out.write(HEAD)
        written = len(HEAD)
        index = 0
        while roms_done < roms_wanted:
            roms = min(random.randrange(1, 14), roms_wanted - roms_done)
            roms_done += roms
            text = "".join(machine(index, roms))
            # Filler until the file keeps pace with the size wanted.
            pace = target * min(1.0, (index + 1) / expected_machines) - 64
            tail = '\t\t<driver status="good" emulation="good" savestate="supported"/>\n\t</machine>\n'
            while written + len(text) + len(tail) < pace:
                text += filler()
            text += tail
            out.write(text)
            written += len(text)
            index += 1
        out.write("</mame>\n")


main()
