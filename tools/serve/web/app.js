// The page of `ddhost serve`. It knows nothing of the description that the server does not
// send: it renders the menus, variables, prompts and texts the JSON routes give, and keeps
// the values live from one stream of Server-Sent Events.
"use strict";
(function () {
  const state = {
    lang: localStorage.getItem("ddhost.lang") || "en",
    csrf: "",
    accessCodeHeld: false,
    info: null,
    events: null,
    eventsMenu: null,
    live: {},          // name -> latest value event member
    samples: [],       // the value events of the last kKeep seconds, for the trend
    view: "",
    trend: null,
    dialogVersion: 0,
  };
  if (!window.DDTEXTS[state.lang]) state.lang = "en";

  function t(key, arg) {
    const table = window.DDTEXTS[state.lang] || window.DDTEXTS.en;
    const text = table[key] || window.DDTEXTS.en[key] || key;
    return arg === undefined ? text : text.replace("{0}", arg);
  }

  // Elements built from data, never from markup: the server's texts stay texts.
  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === undefined || v === null || v === false) continue;
      if (k === "class") node.className = v;
      else if (k === "text") node.textContent = v;
      else if (k.startsWith("on")) node.addEventListener(k.slice(2), v);
      else if (k === "dataset") Object.assign(node.dataset, v);
      else node.setAttribute(k, v === true ? "" : v);
    }
    for (const c of children.flat()) {
      if (c === undefined || c === null || c === false) continue;
      node.append(c instanceof Node ? c : document.createTextNode(String(c)));
    }
    return node;
  }

  const main = document.getElementById("main");
  const banner = document.getElementById("banner");

  function showBanner(text) {
    banner.textContent = text;
    banner.classList.toggle("hidden", !text);
  }

  async function getJson(path, params) {
    const query = new URLSearchParams(Object.assign({ lang: state.lang }, params || {}));
    const res = await fetch(path + "?" + query.toString(), { credentials: "same-origin" });
    const body = await res.json().catch(() => ({ error: res.statusText }));
    if (!res.ok) throw new Error(body.error || res.statusText);
    return body;
  }

  async function postJson(path, body) {
    const res = await fetch(path, {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json", "X-CSRF-Token": state.csrf },
      body: JSON.stringify(body || {}),
    });
    const answer = await res.json().catch(() => ({ error: res.statusText }));
    if (!res.ok) throw new Error(answer.error || res.statusText);
    return answer;
  }

  // ---- live values ----

  function connectEvents(menu) {
    if (state.events && state.eventsMenu === (menu || null)) return;
    if (state.events) state.events.close();
    state.eventsMenu = menu || null;
    const url = "/api/events" + (menu ? "?menu=" + encodeURIComponent(menu) : "");
    const source = new EventSource(url);
    state.events = source;
    source.addEventListener("values", (e) => {
      showBanner("");
      const data = JSON.parse(e.data);
      showLink(data.link);
      Object.assign(state.live, data.values);
      for (const [name, v] of Object.entries(data.values)) updateLive(name, v);
      state.samples.push(data);
      while (state.samples.length && state.samples[0].time < data.time - kKeep * 1000) state.samples.shift();
      if (state.trend) trendAdd(data);
    });
    source.addEventListener("method", (e) => renderDialog(JSON.parse(e.data)));
    source.onerror = () => showBanner(t("serverLost"));
  }

  function showLink(link) {
    const node = document.getElementById("link");
    node.classList.toggle("lost", !link.up);
    node.classList.toggle("offline", !!link.offline);
    node.textContent = link.offline ? t("offline") : link.up ? t("linkUp") + " · " + link.text : t("linkLost", link.text);
    node.title = link.text;
    node.dataset.up = link.up ? "1" : "0";
  }

  function shownOf(name, v, choices) {
    if (!v || v.value === null || v.value === undefined) return v && v.shown ? v.shown : t("noValue");
    if (choices) {
      const c = choices.find((x) => x.value === v.value);
      if (c) return c.text;
    }
    return v.shown;
  }

  function updateLive(name, v) {
    for (const cell of document.querySelectorAll('[data-live="' + CSS.escape(name) + '"]')) {
      if (cell.dataset.editing === "1") continue;
      const choices = cell._choices;
      cell.textContent = shownOf(name, v, choices);
    }
    for (const box of document.querySelectorAll('[data-status="' + CSS.escape(name) + '"]')) {
      for (const bit of box.querySelectorAll(".bit")) {
        const set = v.value !== null && (Number(v.value) & Number(bit.dataset.mask)) !== 0;
        bit.classList.toggle("set", set);
        bit.classList.toggle("clear", !set);
      }
    }
  }

  // ---- views ----

  function setActive(view) {
    for (const a of document.querySelectorAll("#nav a")) a.classList.toggle("active", a.dataset.view === view);
  }

  async function route() {
    const hash = decodeURIComponent(location.hash.slice(1)) || "device";
    const [view, arg] = hash.split("/");
    state.view = view;
    if (view !== "trend") stopTrend();
    setActive(view === "menu" ? "menus" : view);
    try {
      if (view === "menu" && arg) await renderMenu(arg);
      else if (view === "menus") await renderMenuIndex();
      else if (view === "methods") await renderMethods();
      else if (view === "trend") await renderTrend();
      else if (view === "config") await renderConfig();
      else if (view === "history") await renderHistory();
      else await renderDevice();
    } catch (err) {
      main.replaceChildren(el("p", { class: "error", id: "view-error", text: err.message }));
    }
  }

  async function renderDevice() {
    connectEvents(null);
    const data = await getJson("/api/device");
    if (state.view !== "device" && state.view !== "") return;
    showLink(data.link);
    const identity = el("table", { id: "identity" },
      data.identity.map((v) => el("tr", {},
        el("td", { class: "label", text: v.label }),
        el("td", { class: "value", id: "device-" + v.name, text: v.shown }))));
    const tag = data.identity.find((v) => v.name === "tag");
    if (tag) document.getElementById("device-tag").textContent = tag.shown;
    const status = data.status.map((s) => {
      const value = s.value === null ? null : Number(s.value);
      return el("div", { class: "status", dataset: { status: s.name } },
        el("h2", { text: s.label, title: s.help }),
        s.bits.length === 0 ? el("div", { class: "muted", text: String(s.value) }) :
          s.bits.map((b) => el("div", {
            class: "bit " + (value !== null && (value & b.mask) ? "set" : "clear"),
            title: b.help, dataset: { mask: b.mask } },
          b.text, b.classes.map((c) => el("span", { class: "badge class", text: c })))));
    });
    main.replaceChildren(
      el("h1", { text: t("device") }),
      el("section", { class: "card" }, el("h2", { text: t("description") }), descriptionTable()),
      el("section", { class: "card" }, el("h2", { text: t("identity") }), identity),
      el("section", { class: "card" }, el("h2", { text: t("process") }), valueTable(data.process, "process")),
      el("section", { class: "card", id: "status" }, el("h1", { text: t("status") }), status));
  }

  function descriptionTable() {
    const d = (state.info && state.info.description) || {};
    return el("table", {}, ["DeviceName", "ManufacturerName", "DeviceDescription", "LocalVersion"]
      .filter((k) => d[k]).map((k) => el("tr", {}, el("td", { class: "label", text: k }), el("td", { text: d[k] }))));
  }

  function valueTable(vars, id) {
    return el("table", { id }, vars.map((v) => el("tr", {},
      el("td", { class: "label", text: v.label }),
      el("td", { class: "value", dataset: { live: v.name }, id: id + "-" + v.name, text: v.shown }))));
  }

  async function renderMenuIndex() {
    connectEvents(null);
    if (!state.info) await loadInfo();
    main.replaceChildren(el("h1", { text: t("menuIndex") }),
      el("section", { class: "card" }, el("ul", { id: "menu-index" }, state.info.menus.map((m) =>
        el("li", {}, el("a", { class: "menu-link", href: "#menu/" + encodeURIComponent(m.name),
          dataset: { menu: m.name }, text: m.label }), " ", el("span", { class: "muted", text: m.name }))))));
  }

  async function renderMenu(name) {
    connectEvents(name);
    const data = await getJson("/api/menu", { name });
    if (state.view !== "menu") return;
    showLink(data.link);
    const menu = data.menu;
    const page = el("div", { id: "menu-page", dataset: { menu: menu.name } });
    page.append(el("div", { class: "crumbs" },
      el("a", { href: "#menus", class: "menu-link", text: t("menus") }), " › ", menu.label));
    page.append(el("h1", { text: menu.label }));
    for (const d of menu.diagnostics || []) page.append(el("div", { class: "diag", text: d }));
    // The menu's own entries as one group; each submenu opened here as a group of its
    // own; menus below those as links.
    const own = el("section", { class: "card" });
    const table = el("table", {});
    own.append(table);
    const groups = [];
    for (const e of menu.entries) {
      if (e.kind === "menu" && e.menu) groups.push(renderGroup(e));
      else table.append(renderEntry(e));
    }
    if (table.children.length) page.append(own);
    page.append(...groups);
    main.replaceChildren(page);
  }

  function renderGroup(e) {
    const box = el("fieldset", { dataset: { group: e.name } }, el("legend", {},
      el("a", { class: "menu-link", href: "#menu/" + encodeURIComponent(e.name), dataset: { menu: e.name }, text: e.label }),
      e.qualifiers.includes("read only") ? el("span", { class: "badge", text: t("readOnly") }) : null));
    const table = el("table", {});
    for (const d of e.menu.diagnostics || []) box.append(el("div", { class: "diag", text: d }));
    for (const c of e.menu.entries) table.append(renderEntry(c));
    box.append(table);
    return box;
  }

  function renderEntry(e) {
    const diags = (e.diagnostics || []).map((d) => el("div", { class: "diag", text: d }));
    if (!e.kind) {
      return el("tr", { class: "muted" }, el("td", { class: "label", text: t("noReference") }), el("td", {}, diags));
    }
    if (e.kind === "menu") {
      return el("tr", {}, el("td", { colspan: 3 },
        el("a", { class: "menu-link", href: "#menu/" + encodeURIComponent(e.name), dataset: { menu: e.name }, text: "▸ " + e.label })));
    }
    if (e.kind === "method") {
      return el("tr", {}, el("td", { class: "label", text: e.label }), el("td", {},
        el("button", { dataset: { method: e.name }, onclick: () => startMethod(e.name, e.label), text: t("run") })), el("td", {}, diags));
    }
    if (e.kind !== "variable") return el("tr", {}, el("td", { text: e.label }));
    const edit = e.edit || {};
    const value = el("td", { class: "value", dataset: { live: e.name, var: e.name }, id: "value-" + e.name });
    value._choices = edit.choices;
    const shown = e.value === undefined ? null : { value: e.value, shown: e.shown };
    value.textContent = shown ? shownOf(e.name, shown, edit.choices) : "";
    const badges = [];
    if (!edit.writable) badges.push(el("span", { class: "badge", text: t("readOnly") }));
    if (edit.serviceCode) badges.push(el("span", { class: "badge service", text: t("serviceCode") }));
    if (edit.valid === false) badges.push(el("span", { class: "badge", text: t("notValid") }));
    const actions = el("td", {}, badges);
    if (edit.writable) {
      actions.prepend(el("button", { dataset: { edit: e.name }, onclick: () => beginEdit(e, value, actions), text: t("edit") }));
    }
    const label = el("td", { class: "label", text: e.label, title: edit.help });
    return el("tr", { dataset: { entry: e.name } }, label, value, actions, diags.length ? el("td", {}, diags) : null);
  }

  function beginEdit(e, cell, actions) {
    const edit = e.edit || {};
    cell.dataset.editing = "1";
    const current = state.live[e.name] ? state.live[e.name].value : e.value;
    let input;
    if (edit.type === "enum" && edit.choices) {
      input = el("select", { id: "edit-" + e.name }, edit.choices.map((c) =>
        el("option", { value: String(c.value), selected: c.value === current, text: c.text })));
    } else {
      const hint = [];
      if (edit.min !== undefined) hint.push(t("minimum") + " " + edit.min);
      if (edit.max !== undefined) hint.push(t("maximum") + " " + edit.max);
      input = el("input", {
        id: "edit-" + e.name, type: edit.secret ? "password" : "text", autocomplete: "off",
        maxlength: edit.maxLength, placeholder: hint.join(" … ") || (edit.type === "date" ? "YYYY-MM-DD" : ""),
        title: hint.join(" … "),
      });
      if (!edit.secret && current !== null && current !== undefined) {
        input.value = typeof current === "string" ? current.replace(/\s+$/, "") : String(current);
      }
    }
    const message = el("div", { class: "error", id: "edit-error-" + e.name });
    const unit = (state.live[e.name] && state.live[e.name].unit) || e.unit;
    const save = el("button", { class: "primary", id: "save-" + e.name, text: t("save") });
    const cancel = el("button", { text: t("cancel") });
    const finish = () => {
      cell.dataset.editing = "0";
      const v = state.live[e.name] || { value: e.value, shown: e.shown };
      cell.replaceChildren(shownOf(e.name, v, edit.choices));
      actions.querySelectorAll("button").forEach((b) => (b.disabled = false));
    };
    cancel.onclick = finish;
    save.onclick = async () => {
      save.disabled = true;
      message.textContent = "";
      try {
        if (edit.serviceCode && !state.accessCodeHeld) {
          const ok = await askAccessCode();
          if (!ok) { save.disabled = false; return; }
        }
        const answer = await postJson("/api/write", { name: e.name, value: input.value });
        e.value = answer.value;
        e.shown = answer.shown;
        state.live[e.name] = { value: answer.value, shown: answer.shown, unit: answer.unit };
        finish();
        cell.classList.add("ok");
        setTimeout(() => cell.classList.remove("ok"), 1500);
        for (const r of answer.refreshed || []) {
          state.live[r.name] = { value: r.value, shown: r.shown, unit: r.unit };
          updateLive(r.name, state.live[r.name]);
        }
        if (e.name === "tag") document.getElementById("device-tag").textContent = answer.shown;
      } catch (err) {
        save.disabled = false;
        message.textContent = err.message;
      }
    };
    actions.querySelectorAll("button").forEach((b) => (b.disabled = true));
    cell.replaceChildren(input, unit ? " " + unit : "", " ", save, " ", cancel, message);
    input.focus();
  }

  // ---- the service access code ----

  function askAccessCode() {
    return new Promise((resolve) => {
      const input = el("input", { type: "password", id: "access-code", autocomplete: "off", inputmode: "numeric" });
      const error = el("div", { class: "error" });
      openDialog(t("accessCode"), [el("p", { text: t("accessCodeAsk") }), input, error], [
        el("button", { text: t("cancel"), onclick: () => { closeDialog(); resolve(false); } }),
        el("button", { class: "primary", id: "access-ok", text: t("ok"), onclick: async () => {
          try {
            const r = await postJson("/api/access", { code: input.value });
            state.accessCodeHeld = r.accessCodeHeld;
            closeDialog();
            resolve(true);
          } catch (err) {
            error.textContent = err.message;
          }
        } }),
      ]);
      input.focus();
    });
  }

  // ---- methods as dialogs ----

  async function renderMethods() {
    connectEvents(null);
    if (!state.info) await loadInfo();
    main.replaceChildren(el("h1", { text: t("methods") }), el("section", { class: "card" },
      el("table", { id: "methods" }, state.info.methods.map((m) => el("tr", {},
        el("td", { class: "label", text: m.label, title: m.help }),
        el("td", { class: "muted", text: m.name }),
        el("td", {}, el("button", { dataset: { method: m.name }, disabled: !m.valid,
          onclick: () => startMethod(m.name, m.label), text: t("run") })))))));
  }

  async function startMethod(name, label) {
    openDialog(label, [el("p", { text: t("running") })], []);
    try {
      renderDialog(await postJson("/api/method/start", { name, lang: state.lang }));
    } catch (err) {
      openDialog(label, [el("p", { class: "error", text: err.message })],
        [el("button", { text: t("close"), onclick: closeDialog })]);
    }
  }

  const dialog = document.getElementById("dialog");
  let delayTimer = null;

  function openDialog(title, body, buttons) {
    document.getElementById("dialog-title").textContent = title;
    document.getElementById("dialog-body").replaceChildren(...body);
    document.getElementById("dialog-buttons").replaceChildren(...buttons);
    document.getElementById("dialog-notes").replaceChildren();
    dialog.classList.remove("hidden");
    dialog.dataset.open = "1";
  }

  function closeDialog() {
    dialog.classList.add("hidden");
    dialog.dataset.open = "0";
    dialog.dataset.kind = "";
    if (delayTimer) clearInterval(delayTimer);
    delayTimer = null;
  }

  async function answer(seq, body) {
    try {
      await postJson("/api/method/answer", Object.assign({ seq }, body));
    } catch (err) {
      document.getElementById("dialog-notes").append(el("div", { class: "error", text: err.message }));
    }
  }

  async function abortMethod() {
    try { await postJson("/api/method/abort", {}); } catch (err) { /* it ended meanwhile */ }
  }

  function renderDialog(s) {
    if (!s || s.state === "idle") return;
    // Events and answers may cross: only a newer state than the one shown counts.
    if (s.version !== undefined) {
      if (s.version <= state.dialogVersion) return;
      state.dialogVersion = s.version;
    }
    if (s.state === "ended" && dialog.dataset.open !== "1") return;  // an earlier run, not this page's
    if (delayTimer) { clearInterval(delayTimer); delayTimer = null; }
    const p = s.prompt;
    const title = s.label || s.method;
    const abortButton = el("button", { id: "dialog-abort", text: t("abort"), onclick: abortMethod });
    let body = [];
    let buttons = [];
    if (s.state === "ended") {
      const r = s.result || {};
      body = [el("p", { id: "dialog-outcome", class: r.outcome === "completed" ? "ok" : "error", text: t(r.outcome || "failed") }),
        r.failure ? el("p", { class: "error", text: r.failure }) : null,
        el("div", {}, t("assigned") + ": ", (r.assigned || []).length ? (r.assigned || []).map((a) => a.name + " = " + a.shown).join(", ") : t("none")),
        el("div", {}, t("abortMethods") + ": ", (r.abortMethods || []).length ? r.abortMethods.join(", ") : t("none"))];
      buttons = [el("button", { class: "primary", id: "dialog-close", text: t("close"), onclick: closeDialog })];
      dialog.dataset.kind = "ended";
    } else if (!p) {
      body = [el("p", { class: "muted", text: t("running") })];
      buttons = [abortButton];
      dialog.dataset.kind = "running";
    } else {
      dialog.dataset.kind = p.kind;
      dialog.dataset.seq = p.seq;
      body.push(el("div", { class: "prompt-text", id: "dialog-text", text: p.text }));
      if (p.error) body.push(el("div", { class: "error", id: "dialog-error", text: p.error }));
      if (p.kind === "acknowledge") {
        buttons = [abortButton, el("button", { class: "primary", id: "dialog-ok", text: t("continue"), onclick: () => answer(p.seq, { ok: true }) })];
      } else if (p.kind === "select") {
        const list = el("div", { id: "dialog-options" }, p.options.map((o, i) => el("label", { class: "bit" },
          el("input", { type: "radio", name: "choice", value: String(i), checked: i === 0 }), " ", o, el("br"))));
        body.push(list);
        buttons = [abortButton, el("button", { class: "primary", id: "dialog-ok", text: t("ok"), onclick: () => {
          const c = list.querySelector("input:checked");
          answer(p.seq, { choice: c ? Number(c.value) : -1 });
        } })];
      } else if (p.kind === "enter") {
        const hint = [];
        if (p.min !== undefined) hint.push(t("minimum") + " " + p.min);
        if (p.max !== undefined) hint.push(t("maximum") + " " + p.max);
        const input = el("input", { id: "dialog-input", type: "text", autocomplete: "off" });
        if (p.value !== undefined && p.value !== null) input.value = String(p.value);
        body.push(el("label", {}, p.label + ": ", input, p.unit ? " " + p.unit : ""), el("div", { class: "muted", text: hint.join(" … ") }));
        buttons = [abortButton, el("button", { class: "primary", id: "dialog-ok", text: t("ok"), onclick: () => answer(p.seq, { value: input.value }) })];
      } else if (p.kind === "delay") {
        const bar = el("div");
        body.push(el("div", { class: "progress", id: "dialog-progress" }, bar));
        const started = p.started || Date.now();
        const tick = () => {
          const f = p.seconds > 0 ? Math.min(1, (Date.now() - started) / (p.seconds * 1000)) : 1;
          bar.style.width = Math.round(f * 100) + "%";
        };
        tick();
        delayTimer = setInterval(tick, 200);
        buttons = [abortButton];
      }
    }
    openDialog(title, body.filter(Boolean), buttons);
    document.getElementById("dialog-notes").replaceChildren(...(s.notes || []).map((n) => el("div", { text: n })));
  }

  // ---- configuration: upload, save, compare, download ----

  function download(name, text, type) {
    const blob = new Blob([text], { type });
    const a = el("a", { href: URL.createObjectURL(blob), download: name });
    document.body.append(a);
    a.click();
    setTimeout(() => { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
  }

  async function renderConfig() {
    connectEvents(null);
    const result = el("div", { id: "config-result" });
    const error = el("p", { class: "error", id: "config-error" });
    const fileInput = el("input", { type: "file", id: "config-file", accept: ".json,application/json" });
    let fileText = state.configText || "";
    const busy = async (what) => {
      error.textContent = "";
      result.replaceChildren(el("p", { class: "muted", text: t("loading") }));
      try { await what(); } catch (err) { result.replaceChildren(); error.textContent = err.message; }
    };
    const upload = el("button", { id: "config-upload", text: t("upload"), onclick: () => busy(async () => {
      const r = await postJson("/api/config/upload", {});
      state.configText = JSON.stringify(r.file, null, 2) + "\n";
      fileText = state.configText;
      const tag = (r.file.device && r.file.device.tag) || "device";
      result.replaceChildren(el("p", { class: "ok", id: "config-uploaded", text: t("valuesRead", r.values) }),
        (r.failed || []).length ? el("p", { class: "error", text: r.failed.join("; ") }) : null,
        el("button", { id: "config-save", text: t("saveFile"),
          onclick: () => download(tag.trim() + ".json", state.configText, "application/json") }));
    }) });
    fileInput.onchange = async () => {
      const f = fileInput.files[0];
      if (f) fileText = await f.text();
    };
    const compare = el("button", { id: "config-compare", text: t("compare"), onclick: () => busy(async () => {
      const r = await postJson("/api/config/compare", { file: fileText });
      result.replaceChildren(el("h2", { text: t("differences") }),
        ...(r.incompatible ? [el("p", { class: "error", text: r.incompatible })] : []),
        r.differences.length === 0 ? el("p", { class: "ok", id: "config-same", text: t("noDifferences") }) :
          el("table", { id: "config-differences" }, el("tr", {}, el("th", { text: t("item") }),
            el("th", { text: t("fileValue") }), el("th", { text: t("deviceValue") })),
          r.differences.map((d) => el("tr", { class: "bit set", dataset: { name: d.name } },
            el("td", { text: d.label + " (" + d.name + ")" }),
            el("td", { class: "value", text: d.file === null ? "—" : d.file + (d.fileUnit ? " " + d.fileUnit : "") }),
            el("td", { class: "value", text: d.device === null ? "—" : d.device + (d.deviceUnit ? " " + d.deviceUnit : "") })))));
    }) });
    const sendFile = (dryRun) => busy(async () => {
      const r = await postJson("/api/config/download", { file: fileText, dryRun });
      const rep = r.report;
      result.replaceChildren(el("h2", { text: dryRun ? t("preview") : t("download") }),
        el("pre", { id: "config-lines" }, r.lines.join("\n")),
        el("p", { text: rep.written + " / " + rep.unchanged + " / " + rep.refused + " / " + rep.readOnly +
          (rep.failed ? " / " + rep.failed : "") }));
    });
    const preview = el("button", { id: "config-preview", text: t("preview"), onclick: () => sendFile(true) });
    const write = el("button", { id: "config-download", class: "primary", text: t("download"), onclick: () => sendFile(false) });
    // Items under the service access code are written only when the session holds it.
    const code = el("button", { id: "config-access", text: t("accessCode"), onclick: () => askAccessCode() });
    main.replaceChildren(el("h1", { text: t("config") }),
      el("section", { class: "card" }, upload),
      el("section", { class: "card" }, el("label", {}, t("chooseFile") + " ", fileInput), " ", compare, " ", preview, " ",
        write, " ", code),
      error, result);
  }

  // ---- history ----

  async function renderHistory() {
    connectEvents(null);
    const kinds = ["", "write", "upload", "download", "method"];
    const select = el("select", { id: "history-kind" }, kinds.map((k) => el("option", { value: k, text: k || t("all") })));
    const table = el("div", { id: "history-table" });
    const load = async () => {
      const r = await getJson("/api/history", { kind: select.value });
      if (!r.enabled) { table.replaceChildren(el("p", { class: "muted", text: t("historyOff") })); return; }
      table.replaceChildren(el("table", {}, el("tr", {}, ["time", "kind", "item", "oldValue", "newValue", "detail"]
        .map((k) => el("th", { text: t(k) }))), r.rows.map((row) => el("tr", { dataset: { kind: row.kind } },
        el("td", { text: row.time }), el("td", { text: row.kind }), el("td", { text: row.item }),
        el("td", { class: "value", text: row.old === null ? "" : row.old }),
        el("td", { class: "value", text: row.new === null ? "" : row.new }), el("td", { text: row.detail })))));
    };
    select.onchange = load;
    main.replaceChildren(el("h1", { text: t("history") }), el("div", { class: "trend-controls" }, el("label", {}, t("kind") + " ", select)), table);
    await load();
  }

  // ---- trend ----

  const kWindows = [30, 60, 300, 900];  // seconds
  const kKeep = 900;                    // seconds of points kept per variable

  async function renderTrend() {
    connectEvents(null);
    const data = await getJson("/api/trend");
    if (state.view !== "trend") return;
    const units = [];
    for (const v of data.variables) if (!units.includes(v.unit || "")) units.push(v.unit || "");
    const colors = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#17becf"];
    const canvas = el("canvas", { id: "trend-canvas" });
    const paused = el("button", { id: "trend-pause", text: t("pause") });
    const windowSelect = el("select", { id: "trend-window" }, kWindows.map((s) =>
      el("option", { value: String(s), selected: s === 60, text: s < 120 ? s + " " + t("seconds") : s / 60 + " min" })));
    const exportButton = el("button", { id: "trend-export", text: t("exportCsv") });
    main.replaceChildren(el("h1", { text: data.label }),
      el("div", { class: "trend-controls" }, paused, el("label", {}, t("window") + " ", windowSelect), exportButton),
      el("div", { class: "chart-box" }, canvas),
      el("p", { id: "trend-error", class: "error" }));
    if (!window.Chart) {
      document.getElementById("trend-error").textContent = "Chart.js is not installed (Debian package libjs-chart.js)";
      return;
    }
    const scales = { x: { type: "linear", ticks: { callback: (v) => new Date(v).toLocaleTimeString(), maxRotation: 0 } } };
    units.forEach((u, i) => {
      scales["y" + i] = { type: "linear", position: i % 2 ? "right" : "left", title: { display: !!u, text: u },
        grid: { drawOnChartArea: i === 0 } };
    });
    const datasets = data.variables.map((v, i) => ({
      label: v.label + (v.unit ? " [" + v.unit + "]" : ""), name: v.name, unit: v.unit || "",
      data: [], yAxisID: "y" + units.indexOf(v.unit || ""), borderColor: colors[i % colors.length],
      backgroundColor: colors[i % colors.length], pointRadius: 2, borderWidth: 1.5, tension: 0,
    }));
    const chart = new window.Chart(canvas.getContext("2d"), {
      type: "line", data: { datasets },
      options: { animation: false, parsing: false, normalized: true, maintainAspectRatio: false, scales,
        plugins: { legend: { position: "bottom" } } },
    });
    state.trend = { chart, paused: false, window: 60 };
    // What arrived before the trend was opened.
    for (const sample of state.samples) trendAdd(sample, true);
    trendDraw();
    paused.onclick = () => {
      state.trend.paused = !state.trend.paused;
      paused.textContent = state.trend.paused ? t("resume") : t("pause");
      if (!state.trend.paused) trendDraw();
    };
    windowSelect.onchange = () => { state.trend.window = Number(windowSelect.value); trendDraw(); };
    exportButton.onclick = trendCsv;
  }

  function trendAdd(event, quiet) {
    const tr = state.trend;
    for (const ds of tr.chart.data.datasets) {
      const v = event.values[ds.name];
      if (!v || typeof v.value !== "number") continue;
      ds.data.push({ x: event.time, y: v.value });
      while (ds.data.length && ds.data[0].x < event.time - kKeep * 1000) ds.data.shift();
    }
    tr.last = event.time;
    if (!tr.paused && !quiet) trendDraw();
  }

  function trendDraw() {
    const tr = state.trend;
    if (!tr) return;
    const end = tr.last || Date.now();
    tr.chart.options.scales.x.min = end - tr.window * 1000;
    tr.chart.options.scales.x.max = end;
    tr.chart.update("none");
  }

  // A text of a CSV cell that a spreadsheet would run as a formula (=, +, -, @, tab or
  // carriage return first) gets a single quote in front; a number stays as it is.
  function csvText(s) {
    const text = String(s);
    if (/^[=+\-@\t\r]/.test(text) && !/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$|^[+-]INF$/.test(text)) return "'" + text;
    return text;
  }

  function trendCsvText() {
    const ds = state.trend.chart.data.datasets;
    const times = [...new Set(ds.flatMap((d) => d.data.map((p) => p.x)))].sort((a, b) => a - b);
    const quote = (s) => '"' + csvText(s).replace(/"/g, '""') + '"';
    const lines = [["time"].concat(ds.map((d) => quote(d.label))).join(",")];
    for (const time of times) {
      lines.push([new Date(time).toISOString()].concat(ds.map((d) => {
        const p = d.data.find((q) => q.x === time);
        return p ? String(p.y) : "";
      })).join(","));
    }
    return lines.join("\n") + "\n";
  }

  function trendCsv() {
    download("trend.csv", trendCsvText(), "text/csv");
  }

  function stopTrend() {
    if (state.trend) state.trend.chart.destroy();
    state.trend = null;
  }

  // For tests and people at the console: how many points the trend holds for a variable.
  window.ddhost = {
    trendCsv: () => (state.trend ? trendCsvText() : ""),
    csvText,
    trendPoints: (name) => {
      if (!state.trend) return 0;
      const ds = state.trend.chart.data.datasets.find((d) => d.name === name);
      return ds ? ds.data.length : 0;
    },
  };

  // ---- start ----

  async function loadInfo() {
    state.info = await getJson("/api/info");
    document.getElementById("device-name").textContent = state.info.description.DeviceName || "ddhost";
    if (state.info.tag) document.getElementById("device-tag").textContent = state.info.tag;
    if (state.info.link) showLink(state.info.link);
  }

  function applyTexts() {
    document.documentElement.lang = state.lang;
    for (const node of document.querySelectorAll("[data-text]")) node.textContent = t(node.dataset.text);
  }

  async function start() {
    // The token of the URL now travels in a cookie: the address bar need not show it.
    if (location.search.includes("token=")) history.replaceState(null, "", location.pathname + location.hash);
    const session = await getJson("/api/session");
    state.csrf = session.csrf;
    state.accessCodeHeld = session.accessCodeHeld;
    const lang = document.getElementById("lang");
    lang.value = state.lang;
    lang.onchange = async () => {
      state.lang = lang.value;
      localStorage.setItem("ddhost.lang", state.lang);
      applyTexts();
      state.info = null;
      await loadInfo();
      await route();
    };
    applyTexts();
    await loadInfo();
    window.addEventListener("hashchange", route);
    await route();
    document.body.dataset.ready = "1";
  }

  start().catch((err) => showBanner(err.message));
})();
