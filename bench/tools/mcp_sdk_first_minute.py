"""The first minute of corvane-mcp sessions on a store it has not indexed yet,
through the public MCP client library (the Python SDK), as an assistant
starts them: the time from the server's start to the answer of "initialize",
of the first search sent once the session is set up, and of each later
search (the same word) while the server builds its text index and after.

The store is the one bench_MCPToolsBench leaves, without its text index, in
$CORVANE_BENCH_DIR/unindexed-<notes> (run its BM_McpStartToFirstSearchWithoutIndex
once with CORVANE_BENCH_DIR set); it is copied afresh for each session.

usage: python mcp_sdk_first_minute.py <corvane-mcp> <bench dir> <notes> [sessions] [searches] [query]
Prints one JSON line: per session the three figures, and their medians.
"""
import asyncio
import glob
import json
import os
import shutil
import statistics
import sys
import time

from mcp import ClientSession, StdioServerParameters
from mcp.client.stdio import stdio_client


async def one_session(command, data_home, searches, query):
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = data_home
    env["CORVANE_MCP_DISABLE_TELEMETRY"] = "1"
    server = StdioServerParameters(command=command, args=[], env=env)
    started = time.perf_counter()
    with open(os.devnull, "w") as quiet:
        async with stdio_client(server, errlog=quiet) as (read, write):
            async with ClientSession(read, write) as client:
                await client.initialize()
                initialize_ms = (time.perf_counter() - started) * 1000
                times = []
                for _ in range(searches):
                    begin = time.perf_counter()
                    result = await client.call_tool("search_notes", {"query": query})
                    times.append((time.perf_counter() - begin) * 1000)
                    if result.is_error:
                        raise RuntimeError("search failed: " + json.dumps(result.model_dump(mode="json")))
                return initialize_ms, times


def reset(data_home):
    original = glob.glob(os.path.join(data_home, "*", "default.store.original"))
    if len(original) != 1:
        sys.exit("no unindexed store in " + data_home)
    store = original[0][: -len(".original")]
    for leftover in (store, store + "-wal", store + "-shm"):
        if os.path.exists(leftover):
            os.remove(leftover)
    shutil.copyfile(original[0], store)


def main():
    command, bench_dir, notes = sys.argv[1], sys.argv[2], int(sys.argv[3])
    sessions = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    searches = int(sys.argv[5]) if len(sys.argv) > 5 else 200
    query = sys.argv[6] if len(sys.argv) > 6 else "zephyrquartz"
    data_home = os.path.join(bench_dir, "unindexed-%d" % notes)
    runs = []
    for _ in range(sessions):
        reset(data_home)
        initialize_ms, times = asyncio.run(one_session(command, data_home, searches, query))
        later = times[1:]
        runs.append({
            "initialize_ms": round(initialize_ms, 1),
            "first_search_ms": round(times[0], 2),
            "later_median_ms": round(statistics.median(later), 3),
            # Calls 2 to 21 (most while the index builds), and the last 100.
            "early_median_ms": round(statistics.median(later[:20]), 3),
            "last_median_ms": round(statistics.median(later[-100:]), 3),
            "later_max_ms": round(max(later), 2),
            "later_over_1ms": sum(1 for t in later if t > 1.0),
        })
    medians = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
    print(json.dumps({"sessions": runs, "medians": medians}))


if __name__ == "__main__":
    main()
