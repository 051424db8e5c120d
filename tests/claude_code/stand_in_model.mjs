// A stand-in for the model's API on the loopback, so that Claude Code runs
// offline. Prints its port on start.
//   node stand_in_model.mjs [SCRIPT.json LOG.jsonl]
// Without a script every turn answers "Done." and ends. With one, each
// request of the agent's loop takes the script's next step:
//   {"steps": [{"waitFor": "/path/flag", "tool": "mcp__x__y", "input": {...}}, {"text": "..."}]}
// waitFor holds the answer until the file exists; tool calls that tool;
// text ends the turn with the words. Past the last step it says "Done.".
// Each such request is logged as a line: {"request": n, "toolResult": ...,
// "text": ..., "conversation": ...}, text being the words of the last message
// given to the model and conversation the words and tool results of every
// message so far but the model's own.
import fs from 'node:fs';
import http from 'node:http';

const [scriptPath, logPath] = process.argv.slice(2);
const steps = scriptPath ? JSON.parse(fs.readFileSync(scriptPath, 'utf8')).steps : [];
let next = 0;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function answer(asked, response) {
  const message = {
    id: 'msg_stand_in',
    type: 'message',
    role: 'assistant',
    model: asked.model || 'stand-in',
    content: [],
    stop_reason: null,
    stop_sequence: null,
    usage: { input_tokens: 1, output_tokens: 1 },
  };
  if (!asked.stream) {
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify({ ...message, content: [{ type: 'text', text: 'Done.' }], stop_reason: 'end_turn' }));
    return;
  }
  let step = { text: 'Done.' };
  if (Array.isArray(asked.tools) && asked.tools.length > 0) {
    const last = asked.messages?.at(-1);
    const result = Array.isArray(last?.content) ? last.content.findLast((part) => part.type === 'tool_result') : undefined;
    const text = typeof last?.content === 'string'
      ? last.content
      : (last?.content ?? []).filter((part) => part.type === 'text').map((part) => part.text).join('\n');
    // Claude Code sends the whole conversation each time: what every message
    // but the model's own holds, tool results included. It puts what comes
    // during a turn in a trailing message of its own.
    const conversation = (asked.messages ?? [])
      .filter((message) => message.role !== 'assistant')
      .flatMap((message) => (typeof message.content === 'string' ? [message.content] : message.content ?? []))
      .map((part) => (typeof part === 'string' ? part : part.type === 'tool_result' ? JSON.stringify(part.content) : part.text ?? ''))
      .join('\n');
    const request = next;
    if (next < steps.length) step = steps[next];
    next += 1;
    if (logPath) fs.appendFileSync(logPath, JSON.stringify({ request, toolResult: result?.content ?? null, text, conversation }) + '\n');
    while (step.waitFor && !fs.existsSync(step.waitFor)) await sleep(50);
  }
  response.writeHead(200, { 'content-type': 'text/event-stream' });
  const send = (event, data) => response.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
  send('message_start', { type: 'message_start', message });
  if (step.tool) {
    send('content_block_start', {
      type: 'content_block_start',
      index: 0,
      content_block: { type: 'tool_use', id: `toolu_stand_in_${next}`, name: step.tool, input: {} },
    });
    send('content_block_delta', {
      type: 'content_block_delta',
      index: 0,
      delta: { type: 'input_json_delta', partial_json: JSON.stringify(step.input ?? {}) },
    });
  } else {
    send('content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } });
    send('content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: step.text ?? 'Done.' } });
  }
  send('content_block_stop', { type: 'content_block_stop', index: 0 });
  send('message_delta', {
    type: 'message_delta',
    delta: { stop_reason: step.tool ? 'tool_use' : 'end_turn', stop_sequence: null },
    usage: { output_tokens: 1 },
  });
  send('message_stop', { type: 'message_stop' });
  response.end();
}

const server = http.createServer((request, response) => {
  let body = '';
  request.on('data', (chunk) => (body += chunk));
  request.on('end', () => {
    let asked = {};
    try {
      asked = JSON.parse(body || '{}');
    } catch {}
    if (!request.url.startsWith('/v1/messages')) {
      response.writeHead(404, { 'content-type': 'application/json' });
      response.end('{}');
    } else if (request.url.includes('count_tokens')) {
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end('{"input_tokens":1}');
    } else {
      answer(asked, response);
    }
  });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
