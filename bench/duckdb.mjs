// DuckDB's time for the same job, for bench/run: the sample standard deviation
// of one column of numbers read from a file, on every core. The engine is
// started once and the query run again and again, so that only the query is
// timed, as in DuckDB's own command-line client.
// Usage: node bench/duckdb.mjs FILE ROUNDS   (prints one time in ms a line)
// Needs @duckdb/node-api where node resolves it (NODE_PATH, say); exits 2
// without printing anything where it does not.
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

const [file, rounds] = [process.argv[2], Number(process.argv[3] ?? 10)];
const require = createRequire(path.join(process.cwd(), "noop.js"));
let duckdb;
try {
  duckdb = require("@duckdb/node-api");
} catch {
  process.exit(2);
}

const instance = await duckdb.DuckDBInstance.create(":memory:", {
  threads: String(os.availableParallelism()),
});
const connection = await instance.connect();
const quoted = "'" + path.resolve(file).replaceAll("'", "''") + "'";
const query =
  `SELECT stddev_samp(column0) FROM read_csv(${quoted}, header = false, ` +
  `columns = {'column0': 'DOUBLE'})`;
await connection.run(query);  // warm-up: the file in the page cache, the plan built
for (let round = 0; round < rounds; ++round) {
  const start = process.hrtime.bigint();
  const result = await connection.runAndReadAll(query);
  const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  result.getRows();
  console.log(elapsed.toFixed(3));
}
