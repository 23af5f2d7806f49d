// One MCP session through the public client library: initialize, list the
// tools, then each call in turn. Prints what the server answered as one JSON
// line on standard output.
// usage: node session.mjs <server executable> '[{"name": ..., "arguments": {...}}, ...]'
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [command, callsText] = process.argv.slice(2);
const transport = new StdioClientTransport({ command, args: [], env: process.env, stderr: "inherit" });
const client = new Client({ name: "corvane-sdk-test", version: "1.0.0" });
try {
  await client.connect(transport);
  const tools = await client.listTools();
  const calls = [];
  for (const call of JSON.parse(callsText ?? "[]"))
    calls.push(await client.callTool(call));
  process.stdout.write(JSON.stringify({
    server: client.getServerVersion(),
    capabilities: client.getServerCapabilities(),
    tools: tools.tools,
    calls,
  }) + "\n");
  await client.close();
} catch (error) {
  process.stderr.write(`session failed: ${error?.stack ?? error}\n`);
  process.exit(1);
}
