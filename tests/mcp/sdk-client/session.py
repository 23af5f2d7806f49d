"""One MCP session through the public Python client library: initialize, list
the tools, then each call in turn. Prints what the server answered as one JSON
line on standard output.

usage: python session.py <server executable> '[{"name": ..., "arguments": {...}}, ...]'
"""
import asyncio
import json
import os
import sys

from mcp import ClientSession, StdioServerParameters
from mcp.client.stdio import stdio_client


def plain(model):
    # The wire's own field names (inputSchema, isError), not Python's.
    return model.model_dump(mode="json", by_alias=True, exclude_none=True)


async def session(command, calls):
    server = StdioServerParameters(command=command, args=[], env=dict(os.environ))
    async with stdio_client(server, errlog=sys.stderr) as (read, write):
        async with ClientSession(read, write) as client:
            init = await client.initialize()
            tools = await client.list_tools()
            results = []
            for call in calls:
                result = await client.call_tool(call["name"], call.get("arguments", {}))
                results.append(plain(result))
            return {
                "server": plain(init.server_info),
                "capabilities": plain(init.capabilities),
                "tools": [plain(tool) for tool in tools.tools],
                "calls": results,
            }


def main():
    command = sys.argv[1]
    calls = json.loads(sys.argv[2]) if len(sys.argv) > 2 else []
    try:
        answer = asyncio.run(session(command, calls))
    except BaseException as error:  # an exception group from the transport included
        print(f"session failed: {error!r}", file=sys.stderr)
        sys.exit(1)
    sys.stdout.write(json.dumps(answer) + "\n")


if __name__ == "__main__":
    main()
