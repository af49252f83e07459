// The placeholder page: shows that the program runs and that the command channel answers.
const bridge = window.__KESTRUNE_BRIDGE__;

function element(tag, attributes, text) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  if (text !== undefined) node.textContent = text;
  return node;
}

const root = document.getElementById("root");
const channel = element("span", { class: "channel", id: "channel", "data-state": "waiting" }, "Asking the back end…");
root.append(
  element("div", { class: "strip", "data-kestrune-drag-region": "" }),
  element("h1", {}, "Kestrune"),
  element("p", {}, "The program is running. The full interface arrives with the web build."),
  channel,
);

async function probe() {
  if (!bridge) throw new Error("the command bridge is missing");
  const status = await bridge.invoke("source_key_status");
  return `Command channel answers: the Adzuna key is ${status.adzuna ? "saved" : "not saved"}.`;
}

probe().then(
  (text) => {
    channel.textContent = text;
    channel.dataset.state = "ok";
  },
  (error) => {
    channel.textContent = `Command channel failed: ${typeof error === "string" ? error : error.message}`;
    channel.dataset.state = "failed";
  },
);
