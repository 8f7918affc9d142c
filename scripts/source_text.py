"""C and C++ text as the compiler sees it, for the tree checks: comments,
raw strings and the lines of a branch that can never compile (#if 0, the
#else of #if 1) turned to spaces, and string and character literals too
unless asked to keep them (an include names its file in one). Line feeds,
and so line numbers and offsets, are kept."""
import re

# Every file kind the build compiles or includes.
SOURCE_EXT = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inl", ".inc", ".ipp", ".tpp", ".tcc")

# The lookahead lets the search skip the bytes no token starts with.
TOKEN = re.compile(
    r"(?=[/\"'\d.uULR])"
    r"(?P<comment>//(?:[^\n\\]|\\.)*|/\*.*?(?:\*/|\Z))"
    r'|(?<![\w])(?:u8|u|U|L)?R"(?P<delim>[^()\\\s"]{0,16})\((?P<raw>.*?)\)(?P=delim)"'
    # a number, so that a digit separator (1'000) opens no character literal
    r"|(?<![\w])\.?\d(?:[\w.]|'(?=\w)|[eEpP][+-])*"
    r'|(?P<quote>["\'])(?P<text>(?:[^\\\n]|\\.)*?)(?:(?P=quote)|$)',
    re.S | re.M)
CONDITIONAL = re.compile(r"^[ \t]*#[ \t]*(if|ifdef|ifndef|elif|else|endif)\b(.*)$", re.M)


def _spaces(text):
    return re.sub(r"[^\n]", " ", text)


def live_code(text, keep_strings=False):
    # With the literals kept, only a block comment or a raw string can hide
    # a line: a text with neither needs no token pass.
    if keep_strings and "/*" not in text and 'R"' not in text:
        return _dead_branches(text)

    def blank(m):
        if m.group("comment") is not None:
            return _spaces(m.group(0))
        if m.group("raw") is not None:
            start, end = m.start("raw") - m.start(), m.end("raw") - m.start()
            s = m.group(0)
            return s[:start] + _spaces(s[start:end]) + s[end:]
        if m.group("quote") is not None and not keep_strings:
            s = m.group(0)
            start, end = m.start("text") - m.start(), m.end("text") - m.start()
            return s[:start] + _spaces(s[start:end]) + s[end:]
        return m.group(0)

    return _dead_branches(TOKEN.sub(blank, text))


def _dead_branches(code):
    """The code with the lines of branches that never compile blanked."""
    spans = []
    # One frame per open conditional: [this branch never compiles, a later
    # branch may compile].
    stack = []
    dead_from = None
    for m in CONDITIONAL.finditer(code):
        word, rest = m.group(1), m.group(2).strip()
        was_dead = any(f[0] for f in stack)
        if word in ("if", "ifdef", "ifndef"):
            value = rest if word == "if" else None
            stack.append([value in ("0", "false"), value not in ("1", "true")])
        elif not stack:
            continue
        elif word == "elif":
            stack[-1][0] = not stack[-1][1]
        elif word == "else":
            stack[-1] = [not stack[-1][1], False]
        else:
            stack.pop()
        dead = any(f[0] for f in stack)
        if dead and not was_dead:
            dead_from = m.end()
        elif was_dead and not dead:
            spans.append((dead_from, m.start()))
    if any(f[0] for f in stack):
        spans.append((dead_from, len(code)))
    if not spans:
        return code
    out, last = [], 0
    for a, b in spans:
        out += [code[last:a], _spaces(code[a:b])]
        last = b
    out.append(code[last:])
    return "".join(out)
