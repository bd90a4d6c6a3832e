// SPDX-License-Identifier: MIT
// Stands in for Node.js streams in the zip library: the page has none, and
// the library then makes its archives without them.
module.exports = {};
