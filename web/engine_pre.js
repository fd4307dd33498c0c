// Runs first in both web builds. The environment of a run: what the caller
// hands in as `environment`, else, under Node, the environment of the node
// process (as the Linux build sees its own: KORVANT_MAX_ELEMENTS and the
// like).
Module['preRun'] = [].concat(Module['preRun'] || []);
Module['preRun'].push(function () {
  var given = Module['environment'];
  if (!given && typeof process === 'object' && process && process.env) given = process.env;
  if (given) Object.assign(ENV, given);
});
