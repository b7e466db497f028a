// SPDX-License-Identifier: GPL-3.0-or-later
// JSON for an engine that has none, run by eval inside the function of json_prelude.js that
// sees the global object as `global`.
var J = global.JSON, toString = Object.prototype.toString;
function isArray(v) { return toString.call(v) == '[object Array]'; }
function quote(s) {
    var out = '"';
    for (var i = 0; i < s.length; i++) {
        var c = s.charAt(i), n = s.charCodeAt(i), named = '\b\t\n\f\r'.indexOf(c);
        if (c == '"' || c == '\\') out += '\\' + c;
        else if (named >= 0) out += '\\' + 'btnfr'.charAt(named);
        else if (n < 0x20) out += '\\u' + ('000' + n.toString(16)).slice(-4);
        else out += c;
    }
    return out + '"';
}
if (typeof J.stringify != 'function') {
    J.stringify = function (value, replacer, space) {
        var indent = '', gap = '', stack = [], allow = null, i;
        if (typeof space == 'number') {
            for (i = 0; i < Math.min(10, space); i++) indent += ' ';
        } else if (typeof space == 'string') {
            indent = space.slice(0, 10);
        }
        if (isArray(replacer)) {
            allow = [];
            for (i = 0; i < replacer.length; i++) {
                if (typeof replacer[i] == 'string' || typeof replacer[i] == 'number') {
                    allow.push(String(replacer[i]));
                }
            }
        }
        function str(key, holder) {
            var v = holder[key], parts = [], outer = gap, keys, k, e, out;
            if (v && typeof v == 'object' && typeof v.toJSON == 'function') v = v.toJSON(key);
            if (typeof replacer == 'function') v = replacer.call(holder, key, v);
            if (v && typeof v == 'object') {
                k = toString.call(v);
                if (k == '[object Number]' || k == '[object String]' || k == '[object Boolean]') {
                    v = v.valueOf();
                }
            }
            switch (typeof v) {
            case 'string': return quote(v);
            case 'number': return isFinite(v) ? String(v) : 'null';
            case 'boolean': return String(v);
            case 'object':
                if (v === null) return 'null';
                for (k = 0; k < stack.length; k++) {
                    if (stack[k] === v) throw new TypeError('JSON.stringify: cyclic structure');
                }
                stack.push(v);
                gap += indent;
                if (isArray(v)) {
                    for (k = 0; k < v.length; k++) {
                        e = str(k, v);
                        parts.push(e === undefined ? 'null' : e);
                    }
                    out = parts.length == 0 ? '[]' : gap
                        ? '[\n' + gap + parts.join(',\n' + gap) + '\n' + outer + ']'
                        : '[' + parts.join(',') + ']';
                } else {
                    keys = allow;
                    if (!keys) {
                        keys = [];
                        for (k in v) {
                            if (Object.prototype.hasOwnProperty.call(v, k)) keys.push(k);
                        }
                    }
                    for (k = 0; k < keys.length; k++) {
                        e = str(keys[k], v);
                        if (e !== undefined) parts.push(quote(keys[k]) + (gap ? ': ' : ':') + e);
                    }
                    out = parts.length == 0 ? '{}' : gap
                        ? '{\n' + gap + parts.join(',\n' + gap) + '\n' + outer + '}'
                        : '{' + parts.join(',') + '}';
                }
                stack.pop();
                gap = outer;
                return out;
            }
            return undefined;
        }
        return str('', {'': value});
    };
}
if (typeof J.parse != 'function') {
    J.parse = function (source, reviver) {
        var text = String(source), at = 0;
        function fail() { throw new SyntaxError('JSON.parse: unexpected text at ' + at); }
        function peek() { return text.charAt(at); }
        function white() { while (at < text.length && ' \t\n\r'.indexOf(peek()) >= 0) at++; }
        function word(w, v) {
            if (text.substr(at, w.length) != w) fail();
            at += w.length;
            return v;
        }
        function digits() {
            var start = at;
            while (peek() >= '0' && peek() <= '9') at++;
            if (at == start) fail();
        }
        function number() {
            var start = at;
            if (peek() == '-') at++;
            if (peek() == '0') at++; else digits();
            if (peek() == '.') { at++; digits(); }
            if (peek() == 'e' || peek() == 'E') {
                at++;
                if (peek() == '+' || peek() == '-') at++;
                digits();
            }
            return Number(text.slice(start, at));
        }
        function string() {
            var out = '', c, i, hex;
            at++;
            for (;;) {
                if (at >= text.length) fail();
                c = text.charAt(at++);
                if (c == '"') return out;
                if (c < ' ') fail();
                if (c != '\\') { out += c; continue; }
                c = text.charAt(at++);
                i = 'bfnrt"\\/'.indexOf(c);
                if (c == 'u') {
                    hex = text.substr(at, 4);
                    if (!/^[0-9a-fA-F]{4}$/.test(hex)) fail();
                    out += String.fromCharCode(parseInt(hex, 16));
                    at += 4;
                } else if (c && i >= 0) {
                    out += '\b\f\n\r\t"\\/'.charAt(i);
                } else {
                    fail();
                }
            }
        }
        function put(o, k, v) {
            if (k == '__proto__' && Object.defineProperty) {
                Object.defineProperty(o, k, {value: v, writable: true, enumerable: true, configurable: true});
            } else {
                o[k] = v;
            }
        }
        function value() {
            var c, o, k;
            white();
            c = peek();
            if (c == '{') {
                at++;
                o = {};
                white();
                if (peek() == '}') { at++; return o; }
                for (;;) {
                    white();
                    if (peek() != '"') fail();
                    k = string();
                    white();
                    if (text.charAt(at++) != ':') fail();
                    put(o, k, value());
                    white();
                    c = text.charAt(at++);
                    if (c == '}') return o;
                    if (c != ',') fail();
                }
            }
            if (c == '[') {
                at++;
                o = [];
                white();
                if (peek() == ']') { at++; return o; }
                for (;;) {
                    o.push(value());
                    white();
                    c = text.charAt(at++);
                    if (c == ']') return o;
                    if (c != ',') fail();
                }
            }
            if (c == '"') return string();
            if (c == '-' || (c >= '0' && c <= '9')) return number();
            if (c == 't') return word('true', true);
            if (c == 'f') return word('false', false);
            if (c == 'n') return word('null', null);
            fail();
        }
        function walk(holder, key) {
            var v = holder[key], k, n;
            if (v && typeof v == 'object') {
                for (k in v) {
                    if (!Object.prototype.hasOwnProperty.call(v, k)) continue;
                    n = walk(v, k);
                    if (n === undefined) delete v[k]; else v[k] = n;
                }
            }
            return reviver.call(holder, key, v);
        }
        var result = value();
        white();
        if (at < text.length) fail();
        return typeof reviver == 'function' ? walk({'': result}, '') : result;
    };
}
