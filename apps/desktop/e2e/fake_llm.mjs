// A fake LLM server on loopback speaking the chat-completions protocol that the local-server
// provider uses. Every answer is the JSON value the test hands it, or, when it hands a function, what
// that function answers for the schema name the request asks for (and the request); token counts are
// fixed, and each answer comes `delayMs` after its request. The requests it received are kept for the test to inspect, each with its schema name.
import http from "node:http";
import { once } from "node:events";

export async function startFakeLlm(answer, { model = "fake-model", inputTokens = 1200, outputTokens = 340, delayMs = 0 } = {}) {
  const requests = [];
  const server = http.createServer((request, response) => {
    let body = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      let schema = null;
      try {
        schema = JSON.parse(body).response_format?.json_schema?.name ?? null;
      } catch {}
      requests.push({ method: request.method, url: request.url, body, schema });
      if (request.method !== "POST" || !request.url.endsWith("/chat/completions")) {
        response.writeHead(404, { "content-type": "application/json" });
        response.end(JSON.stringify({ error: { message: "not found" } }));
        return;
      }
      const content = JSON.stringify(typeof answer === "function" ? answer(schema, body) : answer);
      setTimeout(() => {
        response.writeHead(200, { "content-type": "application/json" });
        response.end(
          JSON.stringify({
            id: "fake-1",
            model,
            choices: [{ index: 0, finish_reason: "stop", message: { role: "assistant", content } }],
            usage: { prompt_tokens: inputTokens, completion_tokens: outputTokens },
          }),
        );
      }, delayMs);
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
