// SPDX-License-Identifier: GPL-3.0-or-later
// The prelude every JsonObject engine runs first.
//
// get__count, get__name_All and get__extend serve the statements JsonObject evaluates;
// set__parsed puts a text into the root as data, never as code.
function get__count(c) {
    return Object.prototype.toString.call(c) == '[object Array]' ? c.length : 0;
}
function get__name_All(a) {
    if (Object.prototype.toString.call(a) != '[object Object]') return '';
    var names = [];
    for (var k in a) {
        if (typeof a[k] != 'function') names.push(k);
    }
    return names.join('\r\n');
}
function get__extend(target, source) {
    if (Object.prototype.toString.call(target) == '[object Array]') {
        for (var i = 0; i < source.length; i++) target.push(source[i]);
        return target;
    }
    for (var k in source) {
        var kind = typeof target[k];
        if (kind == 'string' || kind == 'boolean' || kind == 'number' || kind == 'undefined') {
            target[k] = source[k];
        } else if (kind == 'object') {
            target[k] = get__extend(target[k], source[k]);
        }
    }
    return target;
}
function set__parsed(name, text) {
    var value = null;
    if (text === '') {
        value = undefined;
    } else {
        try { value = JSON.parse(text); } catch (e) {}
    }
    (function () { return this; })()[name] = value;
    return value != null;
}

// Every engine gets the inherited toJSONString and parseJSON, which the for-in loops of
// get__name_All and get__extend pass over because they are functions. JSON itself comes from
// json_polyfill.js in an engine that has none; it is handed to eval as a string only there:
// compiling it in every engine would cost more than the engine itself.
(function (global) {
    if (typeof JSON != 'object' || JSON === null) global.JSON = {};
    if (typeof JSON.stringify != 'function' || typeof JSON.parse != 'function') {
        eval(json_polyfill_source); // the program puts json_polyfill.js here, as a string
    }
    if (typeof Date.prototype.toJSON != 'function') {
        Date.prototype.toJSON = function () {
            function two(n) { return n < 10 ? '0' + n : String(n); }
            return isFinite(this.valueOf())
                ? this.getUTCFullYear() + '-' + two(this.getUTCMonth() + 1) + '-' +
                  two(this.getUTCDate()) + 'T' + two(this.getUTCHours()) + ':' +
                  two(this.getUTCMinutes()) + ':' + two(this.getUTCSeconds()) + 'Z'
                : null;
        };
        String.prototype.toJSON = Number.prototype.toJSON = Boolean.prototype.toJSON =
            function () { return this.valueOf(); };
    }
    if (typeof Object.prototype.toJSONString != 'function') {
        Object.prototype.toJSONString = function (replacer) { return JSON.stringify(this, replacer); };
        Object.prototype.parseJSON = function (reviver) { return JSON.parse(String(this), reviver); };
    }
})(this);
