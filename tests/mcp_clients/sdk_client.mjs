// The official MCP TypeScript SDK's client against orrin_serve: connects
// over Streamable HTTP, initializes, lists the tools, registers, adds and
// reads a card, reads the guide resource and gets the prompt. Any protocol
// error or unexpected answer ends the process with a non-zero code.
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const url = process.argv[2];
assert.ok(url, "usage: node sdk_client.mjs http://127.0.0.1:PORT/mcp");

const client = new Client({ name: "marrowgate-sdk-check", version: "1.0.0" });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));

const info = client.getServerVersion();
assert.equal(info.name, "marrowgate");
assert.equal(info.version, "0.2.9");
assert.match(client.getInstructions(), /^Marrowgate is the user's window/);

const { tools } = await client.listTools();
assert.equal(tools.length, 19);
assert.deepEqual(tools.slice(0, 5).map((tool) => tool.name),
  ["register", "add_card", "list_cards", "get_card", "wait_for_card"]);

const registered = await client.callTool({ name: "register", arguments: { project: "sdk", name: "check" } });
assert.equal(registered.isError, false);
assert.deepEqual(registered.structuredContent, { session: "sdk/check" });
assert.deepEqual(JSON.parse(registered.content[0].text), registered.structuredContent);

const added = await client.callTool({
  name: "add_card",
  arguments: { session: "sdk/check", kind: "question", title: "Ship it?", options: ["Yes: ship", "No: hold"] },
});
assert.equal(added.isError, false, JSON.stringify(added));
const card = added.structuredContent.card;
assert.equal(added.structuredContent.state, "open");

const got = await client.callTool({ name: "get_card", arguments: { card } });
assert.equal(got.isError, false);
assert.equal(got.structuredContent.card, card);
assert.equal(got.structuredContent.title, "Ship it?");

const refused = await client.callTool({ name: "add_card", arguments: { session: "sdk/check", kind: "note" } });
assert.equal(refused.isError, true);
assert.equal(refused.structuredContent.error.message, "\"title\" is required: a non-empty string.");

const { resources } = await client.listResources();
assert.equal(resources[0].uri, "marrowgate://guide");
const guide = await client.readResource({ uri: "marrowgate://guide" });
assert.equal(guide.contents[0].mimeType, "text/markdown");
assert.match(guide.contents[0].text, /^---\nname: marrowgate\n/);

const prompt = await client.getPrompt({ name: "marrowgate_guide" });
assert.match(prompt.messages[0].content.text, /^Here is the guide to using Marrowgate\./);
assert.ok(prompt.messages[0].content.text.endsWith(guide.contents[0].text));

await client.ping();
await client.close();
console.log("the SDK client passed: 19 tools, card " + card + ", guide of " + guide.contents[0].text.length + " characters");
