// A fake LLM server on loopback speaking the chat-completions protocol that the local-server
// provider uses. Every answer is the JSON value the test hands it, with fixed token counts; the
// requests it received are kept for the test to inspect.
import http from "node:http";
import { once } from "node:events";

export async function startFakeLlm(answer, { model = "fake-model", inputTokens = 1200, outputTokens = 340 } = {}) {
  const requests = [];
  const server = http.createServer((request, response) => {
    let body = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      requests.push({ method: request.method, url: request.url, body });
      if (request.method !== "POST" || !request.url.endsWith("/chat/completions")) {
        response.writeHead(404, { "content-type": "application/json" });
        response.end(JSON.stringify({ error: { message: "not found" } }));
        return;
      }
      response.writeHead(200, { "content-type": "application/json" });
      response.end(
        JSON.stringify({
          id: "fake-1",
          model,
          choices: [{ index: 0, finish_reason: "stop", message: { role: "assistant", content: JSON.stringify(answer) } }],
          usage: { prompt_tokens: inputTokens, completion_tokens: outputTokens },
        }),
      );
    });
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
