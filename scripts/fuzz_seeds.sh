#!/usr/bin/env bash
# Remakes the seed corpora of the fuzz targets (fuzz/seeds/<target>) from the project's own test
# fixtures, so that each target starts from inputs that reach deep into what it reads. The PDF seeds
# are kept by hand; every other folder is written afresh. Run from the repository's root.
set -euo pipefail
seeds=fuzz/seeds
data=libs/sources/tests/data

# A seed whose first byte is `$2` (a number) followed by the file `$3`, written as `$1`.
prefixed() {
  mkdir -p "$(dirname "$1")"
  { printf "\\$(printf '%03o' "$2")"; cat "$3"; } >"$1"
}
# A seed with the text `$2`, written as `$1`.
text() {
  mkdir -p "$(dirname "$1")"
  printf '%s' "$2" >"$1"
}

rm -rf "$seeds"/fuzz_{sources,feeds,json,llm_answers,page_call,text,timestamps,url}

# The job sources: the first byte picks the source by its place in fuzz_sources.cpp's table.
for entry in 0:greenhouse/jobs.json 1:lever/postings.json 3:ashby/board.json 6:workable/widget.json \
  7:recruitee/offers.json 8:personio/feed.xml 9:teamtailor/jobs.rss 10:remotive/jobs.json \
  11:himalayas/search.json 12:remoteok/feed.json 13:hackernews/search.json 14:adzuna/search.json \
  15:arbeitsagentur/search.json 16:platsbanken/search.json 17:jobnet/search.json; do
  file=${entry#*:}
  prefixed "$seeds/fuzz_sources/${file%%/*}-${file#*/}" "${entry%%:*}" "$data/$file"
done

# The two feeds: an even first byte reads the Personio feed, an odd one the Teamtailor feed.
prefixed "$seeds/fuzz_feeds/personio.xml" 0 "$data/personio/feed.xml"
prefixed "$seeds/fuzz_feeds/teamtailor.rss" 1 "$data/teamtailor/jobs.rss"

# JSON and profiles: the sources' answers and a profile.
for file in greenhouse/jobs.json lever/postings.json ashby/board.json; do
  mkdir -p "$seeds/fuzz_json" && cp "$data/$file" "$seeds/fuzz_json/${file%%/*}.json"
done
text "$seeds/fuzz_json/profile.json" '{"name":"Ada","headline":"Engineer","skills":["sql","go"],"experience":[{"company":"Acme","title":"Engineer","highlights":["Built things"]}],"preferences":{"salary_floor":85000}}'

# The AI answers: the first byte, modulo 4, picks the reader (0 chat, 1 messages, 2 the answer text, 3
# an error); the chat seed starts with 4, since a shell text cannot hold a zero byte.
text "$seeds/fuzz_llm_answers/chat" $'\x04{"id":"x","model":"gpt","choices":[{"index":0,"finish_reason":"stop","message":{"role":"assistant","content":"{\\"a\\":1}"}}],"usage":{"prompt_tokens":7,"completion_tokens":8}}'
text "$seeds/fuzz_llm_answers/messages" $'\x01{"model":"claude","stop_reason":"end_turn","content":[{"type":"text","text":"{\\"a\\":1}"}],"usage":{"input_tokens":12,"output_tokens":34}}'
text "$seeds/fuzz_llm_answers/fenced" $'\x02```json\n{"a":[1,2]}\n```'
text "$seeds/fuzz_llm_answers/error" $'\x03{"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}}'

# The page's command calls.
text "$seeds/fuzz_page_call/get_job" '{"cmd":"get_job","args":{"id":3},"key":"k"}'
text "$seeds/fuzz_page_call/upload" '{"cmd":"upload","bytes":[1,255,256,-1,"x"],"args":{"id":3}}'
text "$seeds/fuzz_page_call/bare" '{"cmd":"providers"}'
text "$seeds/fuzz_page_call/list_jobs" '{"cmd":"list_jobs","args":{"filter":{"statuses":["new"],"query":"rust","remote_only":false,"limit":400}},"key":"q1"}'

# Text cleaning: postings' markup and the feeds.
cp "$data/personio/feed.xml" "$(mkdir -p "$seeds/fuzz_text" && echo "$seeds/fuzz_text")/personio.xml"
cp "$data/teamtailor/jobs.rss" "$seeds/fuzz_text/teamtailor.rss"
text "$seeds/fuzz_text/markup" '<p>We&#39;re hiring a <b>Data Engineer</b>&nbsp;(remote, EU).</p><ul><li>SQL</li><li>Airflow &amp; dbt</li></ul><br/>&lt;p&gt;Escaped&lt;/p&gt;'

# Time stamps and days, in the forms the store and the sources write.
for stamp in 2026-03-10T00:01:00Z 2026-03-10T00:01:00.123+02:00 2026-03-10 "Tue, 10 Mar 2026 08:00:00 GMT" 1741564860 1741564860000; do
  text "$seeds/fuzz_timestamps/$(printf '%s' "$stamp" | tr -c 'A-Za-z0-9' _)" "$stamp"
done

# URLs: the inputs of the URL test data, one a seed.
python3 - "$seeds/fuzz_url" <<'PY'
import json, os, sys
folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
cases = [c for c in json.load(open("libs/core/tests/data/urltestdata.json")) if isinstance(c, dict)]
for index, case in enumerate(cases[::12][:40]):
    with open(os.path.join(folder, f"case-{index:02d}"), "w", encoding="utf-8", newline="") as out:
        out.write(case["input"])
PY
