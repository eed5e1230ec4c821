// Save, Load and Download. Save keeps the match in the browser's storage:
// the core's savestate and, after it, the web frontend's seat record (the
// seats, the bots' memories, the frames run), so that Load brings back the
// match and its bots as they were. Download gives the core's savestate
// alone, the file RetroArch and larkspin-host load; a file loaded back
// (Load file…: the core's savestate or RetroArch's .state file around it,
// compressed or not) starts the bots with fresh memory. A file or stored
// match that is refused leaves the match as it was, and the page says why.
import { fromBase64, toBase64 } from './base64.js';

const storageKey = 'larkspin.savestate';
export const fileName = 'larkspin.state';

// `core`: save(), load(state, record), saveState(), loadState(bytes) and
// loadFile(bytes) as in core.js; `say(text)` shows a message; `loaded()` runs after every load.
export function createSaves(core, say, loaded = () => {}) {
  // `stored`: bytes from this browser's storage, where the page's own save
  // is the savestate then the seat record.
  function load(bytes, from, stored = false) {
    const withRecord = stored && bytes.length === core.stateSize + core.recordSize;
    const taken = withRecord
      ? core.load(bytes.subarray(0, core.stateSize), bytes.subarray(core.stateSize))
      : core.loadState(bytes);
    if (taken) {
      loaded();
      say(`Loaded ${from}.`);
      return true;
    }
    say(`Could not load ${from}: it is not a savestate of this larkspin. The match goes on as it was.`);
    return false;
  }

  return {
    save() {
      const { state, record } = core.save();
      const both = new Uint8Array(state.length + record.length);
      both.set(state);
      both.set(record, state.length);
      try {
        localStorage.setItem(storageKey, toBase64(both));
      } catch {
        say("This browser's storage refused the match: Download keeps it as a file.");
        return false;
      }
      say('Saved in this browser.');
      return true;
    },
    download() {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([core.saveState()], { type: 'application/octet-stream' }));
      link.download = fileName;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      say(`Downloaded as ${fileName}.`);
    },
    loadStored() {
      let text = null;
      try {
        text = localStorage.getItem(storageKey);
      } catch {
        text = null;
      }
      if (text === null) {
        say('Nothing saved in this browser yet.');
        return false;
      }
      let bytes;
      try {
        bytes = fromBase64(text);
      } catch {
        bytes = new Uint8Array(0); // not base64: something else wrote it, and the core will refuse it
      }
      return load(bytes, 'the match saved in this browser', true);
    },
    async loadFile(file) {
      if (file.size > core.maxFileBytes) {
        say(`Could not load ${file.name}: it holds more than ${core.maxFileBytes} bytes. The match goes on as it was.`);
        return false;
      }
      const { refused } = await core.loadFile(new Uint8Array(await file.arrayBuffer()));
      if (refused) {
        say(`Could not load ${file.name}: ${refused}. The match goes on as it was.`);
        return false;
      }
      loaded();
      say(`Loaded ${file.name}.`);
      return true;
    },
  };
}
