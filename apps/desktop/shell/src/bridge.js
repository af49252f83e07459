// The page's side of the command channel. The shell injects this script into the top frame before any
// of the page's own scripts run. It offers:
//   invoke(name, args)          calls a command (the application's own, or a "plugin:<service>|<command>"
//                               one of the shell) with a JSON object of arguments; the promise resolves
//                               with the JSON result or rejects with the error text, or, for a failure
//                               whose kind the shell names, with {message: the error text, kind};
//   transformCallback(fn, once) registers a callback the shell can call by its id (pushed events);
//   unregisterCallback(id)      drops such a callback;
//   listen(event, handler)      subscribes to a pushed event; resolves to a function that unsubscribes.
// Elements carrying the attribute data-kestrune-drag-region move the window when pressed and
// maximize or restore it on a double click.
(() => {
  "use strict";
  const channel = window.webkit?.messageHandlers?.kestrune;
  if (!channel || window.__KESTRUNE_BRIDGE__) return;
  // The shell writes its channel key here and injects this script only into the top frame of its own
  // page: a call that carries the key comes from that frame, whatever the window shows meanwhile.
  const channelKey = "@KESTRUNE_CHANNEL_KEY@";
  // The shell reads no message longer than this many bytes. A text is at least as long in UTF-8 bytes as
  // in UTF-16 code units, so a call refused here is one the shell would refuse too, only later: after
  // copying it into the program.
  const maxCallBytes = Number("@KESTRUNE_MAX_CALL_BYTES@");
  const callTooLarge = "@KESTRUNE_CALL_TOO_LARGE@";

  const callbacks = new Map();
  let nextCallbackId = 1;

  function transformCallback(callback, once = false) {
    const id = nextCallbackId++;
    callbacks.set(id, (payload) => {
      if (once) callbacks.delete(id);
      if (typeof callback === "function") callback(payload);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Called by the shell to deliver an event to a registered callback.
  function runCallback(id, payload) {
    const callback = callbacks.get(id);
    if (callback) callback(payload);
  }

  async function invoke(cmd, args = {}) {
    let message;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message = { cmd: String(cmd), bytes: Array.from(bytes), key: channelKey };
    } else {
      message = { cmd: String(cmd), args: args ?? {}, key: channelKey };
    }
    const text = JSON.stringify(message);
    if (text.length > maxCallBytes) throw callTooLarge;
    const reply = JSON.parse(await channel.postMessage(text));
    if (reply.ok) return reply.value;
    throw typeof reply.kind === "string" ? Object.freeze({ message: reply.error, kind: reply.kind }) : reply.error;
  }

  async function listen(event, handler) {
    const handlerId = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: handlerId });
    } catch (error) {
      unregisterCallback(handlerId);
      throw error;
    }
    return async () => {
      unregisterCallback(handlerId);
      await invoke("plugin:event|unlisten", { event, eventId });
    };
  }

  const dragAttribute = "data-kestrune-drag-region";
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element) || !event.target.hasAttribute(dragAttribute)) return;
    event.preventDefault();
    const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(command).catch(() => {});
  });

  Object.defineProperty(window, "__KESTRUNE_BRIDGE__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
