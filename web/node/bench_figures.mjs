// What the web benchmarks print beside their figures: medians, and how busy
// the machine was while they ran (a shared machine's other work shows in
// every figure, so a reader weighs each one by it).
import { cpus, loadavg } from 'node:os';

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  return n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
};

// "load average 1.52, 1.20, 0.98 (1, 5, 15 min; 2 cores)"
export const machineLoad = () =>
  `load average ${loadavg().map((load) => load.toFixed(2)).join(', ')} (1, 5, 15 min; ${cpus().length} cores)`;

// A --runs option's value: a whole number of runs, at least one.
export function runCount(text) {
  const runs = Number(text);
  return Number.isInteger(runs) && runs >= 1 ? runs : null;
}
