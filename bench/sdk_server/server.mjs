// The server a user would otherwise pick: the official MCP TypeScript SDK in
// stateless mode with JSON answers, offering one tool, get_card, that returns
// a small object. Plain node:http, a fresh server and transport per request
// as the SDK's stateless example does.
//
//   node server.mjs PORT
import http from "node:http";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { z } from "zod";

const card = {
  card: "20261216-120000-bench-lane-1", session: "bench/lane", kind: "note", state: "open", title: "Read me", flair: [],
};

function makeServer() {
  const server = new McpServer({ name: "bench", version: "1.0.0" });
  server.registerTool("get_card", { description: "Returns a card.", inputSchema: { card: z.string() } },
    async () => ({ content: [{ type: "text", text: JSON.stringify(card) }], structuredContent: card }));
  return server;
}

http.createServer(async (request, response) => {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  const body = JSON.parse(Buffer.concat(chunks).toString("utf8"));
  const server = makeServer();
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
  response.on("close", () => { transport.close(); server.close(); });
  await server.connect(transport);
  await transport.handleRequest(request, response, body);
}).listen(Number(process.argv[2]), "127.0.0.1");
