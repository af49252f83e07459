import { describe, expect, test } from "vitest";

import { bandKey, daysSince, formatMoney, formatSalary, humanize, placeTag, relativeDate } from "./format";

const NOW = Date.parse("2026-03-10T00:01:00Z");
const DAY = 86_400_000;
const ago = (ms: number) => new Date(NOW - ms).toISOString();

describe("relativeDate", () => {
  test.each([
    [null, ""],
    [undefined, ""],
    ["", ""],
    ["not a date", ""],
    [ago(0), "Today"],
    [ago(-3 * DAY), "Today"],
    // Yesterday at 23:59 is still today at 00:01: days are elapsed 24-hour periods.
    ["2026-03-09T23:59:00Z", "Today"],
    [ago(DAY), "Yesterday"],
    [ago(2 * DAY - 1), "Yesterday"],
    [ago(2 * DAY), "2 days ago"],
    [ago(6 * DAY), "6 days ago"],
    [ago(7 * DAY), "1 wk ago"],
    [ago(29 * DAY), "4 wk ago"],
    [ago(30 * DAY), "1 mo ago"],
    [ago(364 * DAY), "12 mo ago"],
    [ago(365 * DAY), "1 yr ago"],
    [ago(800 * DAY), "2 yr ago"],
  ])("%s gives %j", (time, expected) => {
    expect(relativeDate(time, NOW)).toBe(expected);
  });
});

describe("daysSince", () => {
  test.each([
    [null, undefined],
    ["", undefined],
    [ago(DAY - 1), 0],
    [ago(45 * DAY), 45],
    [ago(46 * DAY + 5), 46],
    [ago(-DAY), -1],
    // Both spellings of stored times are read.
    ["2026-03-08T00:01:00+00:00", 2],
    ["2026-03-08T00:01:00Z", 2],
  ])("%s gives %s", (time, expected) => {
    expect(daysSince(time, NOW)).toBe(expected);
  });
});

describe("formatMoney", () => {
  test.each([
    [120000, "EUR", "€120K"],
    [10000, "USD", "$10K"],
    [9999.999, "USD", "$10,000.00"],
    [55.5, "USD", "$55.50"],
    [1234.5678, null, "1,234.57"],
    [150000, null, "150K"],
    [0, "USD", "$0.00"],
    // A code the formatter refuses gives the bare number.
    [120000, "EURO", "120000"],
    [55.5, "??", "55.5"],
  ])("%s %s gives %s", (amount, currency, expected) => {
    expect(formatMoney(amount, currency, "en-US")).toBe(expected);
  });
});

describe("formatSalary", () => {
  test.each([
    [null, undefined],
    [{}, undefined],
    [{ min: null, max: null, currency: "USD", period: "year" }, undefined],
    [{ min: 120000, max: 150000, currency: "EUR", period: "year" }, "€120K–€150K/yr"],
    [{ min: 55.5, currency: "USD", period: "hour" }, "$55.50/hr"],
    [{ min: 90000, max: 90000, currency: "USD", period: "year" }, "$90K/yr"],
    [{ max: 7000, currency: "GBP", period: "month" }, "£7,000.00/mo"],
    [{ min: 50000, max: 60000, period: "week" }, "50K–60K"],
    [{ min: 50000, max: 60000, currency: "XXXX", period: "year" }, "50000–60000/yr"],
  ])("%j gives %s", (salary, expected) => {
    expect(formatSalary(salary, "en-US")).toBe(expected);
  });
});

describe("humanize", () => {
  test.each([
    [null, undefined],
    ["", undefined],
    ["___", undefined],
    ["FULL_TIME", "Full time"],
    ["fullTime", "Full time"],
    ["full-time", "Full time"],
    ["part__time--contract", "Part time contract"],
    ["  contract ", "Contract"],
    ["Internship", "Internship"],
  ])("%j gives %s", (word, expected) => {
    expect(humanize(word)).toBe(expected);
  });
});

describe("bandKey", () => {
  test.each([
    ["Strong Fit", "strong"],
    ["Good Fit", "good"],
    ["Moderate Fit", "moderate"],
    ["Weak Fit", "weak"],
    ["Poor Fit", "weak"],
    ["Ineligible", "ineligible"],
    ["strong fit", undefined],
    ["", undefined],
    [null, undefined],
    [undefined, undefined],
  ])("%j gives %s", (band, expected) => {
    expect(bandKey(band)).toBe(expected);
  });
});

describe("placeTag", () => {
  test.each([
    ["Berlin", true, "Berlin"],
    [" Remote ", true, undefined],
    ["REMOTE", true, undefined],
    ["Remote", false, "Remote"],
    ["Remote · Europe", true, "Remote · Europe"],
    ["", true, undefined],
    [null, false, undefined],
  ])("%j, remote %s, gives %j", (location, remote, expected) => {
    expect(placeTag(location, remote)).toBe(expected);
  });
});
