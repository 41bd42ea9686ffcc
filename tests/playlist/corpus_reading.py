#!/usr/bin/env python3
"""An independent reading of the real playlists in tests/data/playlists/real, after RFC 8216.

Prints the rows of tests/playlist/corpus_table.inc (C++ initialisers of CorpusCase), one per
.m3u8 file, sorted by file name:

    python3 tests/playlist/corpus_reading.py > tests/playlist/corpus_table.inc

It is kept as the record of how the table was made; the test does not run it. It is written
from RFC 8216 alone and shares no code with the C++ reader. Notes on readings that the RFC
leaves open go to stderr.

How a file is read:
  * Lines end at LF; a CR right before the LF belongs to the line ending. A UTF-8 byte order
    mark at the very start is skipped. White space (space, tab, stray CR) around a line is not
    part of it, so a line of spaces is blank and URI lines are kept trimmed.
  * A line starting with "#EXT" is a tag (names are case-sensitive), any other line starting
    with "#" a comment, any other non-blank line a URI line.
  * A master playlist is one with an #EXT-X-STREAM-INF tag. A variant is an #EXT-X-STREAM-INF
    and the next URI line after it, blank lines, comments and tags in between skipped.
    #EXT-X-I-FRAME-STREAM-INF is not a variant. Each #EXT-X-MEDIA is a rendition.
  * In a media playlist a segment is an #EXTINF and the next URI line after it, whatever tags
    stand between. Media segment tags (#EXT-X-BYTERANGE, #EXT-X-DISCONTINUITY) apply to the
    next segment wherever they stand before its URI line.
  * #EXT-X-BYTERANGE:<n>[@<o>]; without o the sub-range starts at the byte after the previous
    segment's sub-range, which must be of the same resource (RFC 8216, 4.3.2.2).
  * #EXT-X-KEY applies to every following segment until the next #EXT-X-KEY with the same
    KEYFORMAT (default "identity"); METHOD=NONE means the segments after it are not encrypted
    (RFC 8216, 4.3.2.4). Keys count once per distinct METHOD + URI + IV.
  * #EXT-X-MAP applies to every following segment until the next #EXT-X-MAP (4.3.2.5); init
    sections count once per distinct URI + byte range.
  * #EXT-X-ENDLIST may stand anywhere (4.3.3.4); segments after it still belong to the list.
  * #EXT-X-MEDIA-SEQUENCE gives the first segment's number, 0 when absent (4.3.3.2).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "data", "playlists", "real")

# Rows checked by hand against RFC 8216 and the file, and rows where the reading is a choice
# the RFC leaves open; printed as a comment above the row.
ROW_NOTES = {
    "carlanton__apple-media.m3u8":
        "by hand: 100 EXTINF/main.mp4 pairs, BYTERANGE after EXTINF, first 1508000@719,"
        " last @148977509, one MAP 719@0, MEDIA-SEQUENCE 1, ENDLIST",
    "carlanton__variant.m3u8":
        "by hand: EXT-X-GAP between EXTINF and URI and EXT-X-BITRATE between segments are"
        " tags, not segments: 7 segments v3-1..v3-7; EXTINF without comma; MEDIA-SEQUENCE 1",
    "eyevinn__hls_wv_fairplay__video_index.m3u8":
        "by hand: two KEY lines with different KEYFORMAT both apply to s3..s15 (4.3.2.4),"
        " so keys 2; s1 and s2 are clear; one MAP for all 15",
    "grafov__master-with-alternatives.m3u8":
        "by hand: 4 STREAM-INF, 9 VIDEO renditions; last variant main/audio-only.m3u8 has"
        " no AUDIO attribute",
    "grafov__media-playlist-with-byterange.m3u8":
        "by hand: BYTERANGE before and after EXTINF; last 69864 without offset starts after"
        " 82112@752321, at 834433; no ENDLIST",
    "hlsm3u8__rfc8216_8-6.m3u8":
        "by hand: RFC 8216 8.6 example: 4 variants with AUDIO=\"aac\", 3 AUDIO renditions;"
        " the trailing '# 8.6.' line is a comment",
    "openm3u8__mediaPlaylistWithByteRanges.m3u8":
        "by hand: 0@10, then 20 and 30 without offset: 10+0=10, 10+20=30",
    "sethdeckard__encrypted_discontinuity.m3u8":
        "by hand: key1 (IV 1) for segment0-1, key2 (IV 2) for segment2, METHOD=NONE clears"
        " segment3: keys 2, first AES-128",
    "vjsparser__diff-init-key.m3u8":
        "by hand: keys r=52, r=53, r=53+IV, r=54, r=54-b (r=54-a is replaced before any"
        " segment, the second r=54 is cleared by NONE); 7 MAP lines, all distinct, all in effect"
        " for a segment; 11 segments; no ENDLIST",
    "vjsparser__fmp4.m3u8":
        "by hand: MAP main.mp4 720@0, two segments 5666510@720 and 5861577@5667230",
    "vjsparser__manifestExtXEndlistEarly.m3u8":
        "ENDLIST may stand anywhere (4.3.3.4): the two segments after it still count",
    "vjsparser__whiteSpace.m3u8":
        "a line of spaces is blank; URI lines are trimmed of the spaces and tab around them",
    "ytdlp__pluzz_francetv_11507.m3u8":
        "lines 2-4 start with spaces and a CR (not valid RFC 8216); read trimmed, as tags:"
        " 2 renditions",
    "streamlink__test_media_language.m3u8":
        "', AUDIO=\"aac\"': the space after the comma is not part of the attribute name",
}


def log(message):
    print(message, file=sys.stderr)


WHITE = b" \t\r"


def split_lines(data):
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    lines = []
    for raw in data.split(b"\n"):
        if raw.endswith(b"\r"):
            raw = raw[:-1]
        lines.append((raw, raw.strip(WHITE)))
    return lines


def tag_of(line):
    """(name, value) of a tag line, None for a URI line or a comment."""
    if not line.startswith(b"#EXT"):
        return None
    name, colon, value = line.partition(b":")
    return name, value


def attributes(value):
    """The attribute list of a tag as a dict; quoted values without their quotes."""
    result = {}
    i = 0
    n = len(value)
    while i < n:
        while i < n and value[i:i + 1] in (b" ", b"\t", b","):
            i += 1
        eq = value.find(b"=", i)
        if eq < 0:
            break
        name = value[i:eq].strip(WHITE)
        i = eq + 1
        if value[i:i + 1] == b'"':
            end = value.find(b'"', i + 1)
            if end < 0:
                end = n
            result[name] = value[i + 1:end]
            i = end + 1
            comma = value.find(b",", i)
            i = n if comma < 0 else comma + 1
        else:
            comma = value.find(b",", i)
            end = n if comma < 0 else comma
            result[name] = value[i:end].strip(WHITE)
            i = end + 1
    return result


def byte_range(text):
    """(length, offset or None) of "<n>[@<o>]"."""
    length, at, offset = text.strip(WHITE).partition(b"@")
    return int(length), (int(offset) if at else None)


def is_master(lines):
    for _, line in lines:
        tag = tag_of(line)
        if tag and tag[0] == b"#EXT-X-STREAM-INF":
            return True
    return False


def read_master(name, lines):
    variants = []
    renditions = []
    pending = None
    for _, line in lines:
        if not line:
            continue
        tag = tag_of(line)
        if tag:
            if tag[0] == b"#EXT-X-STREAM-INF":
                if pending is not None:
                    log(f"{name}: #EXT-X-STREAM-INF without a URI line")
                pending = attributes(tag[1])
            elif tag[0] == b"#EXT-X-MEDIA":
                renditions.append(attributes(tag[1]))
            continue
        if line.startswith(b"#"):
            continue
        if pending is not None:
            variants.append((line, pending))
            pending = None
    if pending is not None:
        log(f"{name}: the last #EXT-X-STREAM-INF has no URI line")
    return variants, renditions


def read_media(name, lines):
    segments = []
    media_sequence = 0
    end_list = False
    keys_by_format = {}   # KEYFORMAT -> (METHOD, URI, IV) of the key line in effect
    latest_key = None     # the last key line alone, KEYFORMAT not considered
    current_map = None
    in_segment = False    # an #EXTINF waits for its URI line
    pending_range = None
    pending_discontinuity = False
    last_end = {}         # resource -> end of its last sub-range
    for _, line in lines:
        if not line:
            continue
        tag = tag_of(line)
        if tag:
            tag_name, value = tag
            if tag_name == b"#EXTINF":
                if in_segment:
                    log(f"{name}: #EXTINF without a URI line")
                in_segment = True
            elif tag_name == b"#EXT-X-BYTERANGE":
                pending_range = byte_range(value)
            elif tag_name == b"#EXT-X-DISCONTINUITY":
                pending_discontinuity = True
            elif tag_name == b"#EXT-X-KEY":
                a = attributes(value)
                method = a.get(b"METHOD", b"")
                if method == b"NONE":
                    keys_by_format.clear()
                    latest_key = None
                else:
                    key = (method, a.get(b"URI", b""), a.get(b"IV", b""))
                    keys_by_format[a.get(b"KEYFORMAT", b"identity")] = key
                    latest_key = key
            elif tag_name == b"#EXT-X-MAP":
                a = attributes(value)
                init_range = None
                if b"BYTERANGE" in a:
                    length, offset = byte_range(a[b"BYTERANGE"])
                    init_range = (length, offset if offset is not None else 0)
                current_map = (a.get(b"URI", b""), init_range)
            elif tag_name == b"#EXT-X-MEDIA-SEQUENCE":
                media_sequence = int(value.strip(WHITE))
            elif tag_name == b"#EXT-X-ENDLIST":
                end_list = True
            continue
        if line.startswith(b"#"):
            continue
        if not in_segment:
            log(f"{name}: URI line without #EXTINF: {line!r}")
            continue
        seg_range = None
        if pending_range is not None:
            length, offset = pending_range
            if offset is None:
                previous = segments[-1] if segments else None
                if previous and previous["uri"] == line and previous["range"]:
                    offset = previous["range"][0] + previous["range"][1]
                elif line in last_end:
                    offset = last_end[line]
                    log(f"{name}: byte range without offset after a segment of another"
                        f" resource; taken after the last range of {line!r}")
                else:
                    offset = 0
                    log(f"{name}: byte range without offset and no earlier range of"
                        f" {line!r}; undefined by RFC 8216, taken as 0")
            seg_range = (offset, length)
            last_end[line] = offset + length
        segments.append({
            "uri": line,
            "range": seg_range,
            "keys": sorted(set(keys_by_format.values())),
            "latest_key": latest_key,
            "init": current_map,
            "discontinuity": pending_discontinuity,
        })
        in_segment = False
        pending_range = None
        pending_discontinuity = False
    if in_segment:
        log(f"{name}: the last #EXTINF has no URI line")
    return segments, media_sequence, end_list


def c_string(value):
    if isinstance(value, str):
        value = value.encode()
    out = []
    for b in value:
        c = chr(b)
        if c in "\\\"":
            out.append("\\" + c)
        elif 0x20 <= b < 0x7f:
            out.append(c)
        else:
            out.append("\\%03o" % b)  # octal: never swallows the next character
    return '"' + "".join(out) + '"'


def row(name, data):
    lines = split_lines(data)
    master = is_master(lines)
    variants = renditions = 0
    last_variant = last_audio = b""
    segments = 0
    first = last = b""
    first_length = first_offset = last_offset = -1
    keys = 0
    first_method = b""
    inits = 0
    end_list = False
    media_sequence = 0
    if master:
        v, r = read_master(name, lines)
        variants, renditions = len(v), len(r)
        if v:
            last_variant = v[-1][0]
            last_audio = v[-1][1].get(b"AUDIO", b"")
    else:
        s, media_sequence, end_list = read_media(name, lines)
        segments = len(s)
        if s:
            first, last = s[0]["uri"], s[-1]["uri"]
            if s[0]["range"]:
                first_offset, first_length = s[0]["range"]
            if s[-1]["range"]:
                last_offset = s[-1]["range"][0]
            if len(s[0]["keys"]) > 1:
                log(f"{name}: several keys for the first segment")
            if s[0]["keys"]:
                first_method = s[0]["keys"][0][0]
        keys = len({k for seg in s for k in seg["keys"]})
        latest = len({seg["latest_key"] for seg in s if seg["latest_key"]})
        if latest != keys:
            log(f"{name}: {keys} keys by KEYFORMAT, {latest} taking only the last key line")
        inits = len({seg["init"] for seg in s if seg["init"]})
    fields = [
        c_string(name), "true" if master else "false",
        str(variants), c_string(last_variant), c_string(last_audio), str(renditions),
        str(segments), c_string(first), c_string(last),
        str(first_length), str(first_offset), str(last_offset),
        str(keys), c_string(first_method), str(inits),
        "true" if end_list else "false", str(media_sequence),
    ]
    text = ""
    if name in ROW_NOTES:
        text += "    // " + ROW_NOTES[name] + "\n"
    return text + "    {" + ", ".join(fields) + "},\n"


def main():
    names = sorted(f for f in os.listdir(CORPUS) if f.endswith(".m3u8"))
    out = ["// One row per playlist of tests/data/playlists/real, made by corpus_reading.py, an\n",
           "// independent reading of each file after RFC 8216. Fields: file, master, variants,\n",
           "// lastVariant, lastVariantAudio, renditions, segments, firstSegment, lastSegment,\n",
           "// firstRangeLength, firstRangeOffset, lastRangeOffset, keys, firstKeyMethod, inits,\n",
           "// endList, mediaSequence.\n",
           "const CorpusCase kCorpus[] = {\n"]
    for name in names:
        with open(os.path.join(CORPUS, name), "rb") as f:
            out.append(row(name, f.read()))
    out.append("};\n")
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
