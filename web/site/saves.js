// Save and Load: the core's savestate kept in the browser's storage and
// offered as a file; loaded back from storage or from a chosen file. A file
// the core refuses leaves the match as it was.
const storageKey = 'larkspin.savestate';
export const fileName = 'larkspin.state';

function toBase64(bytes) {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text);
}

function fromBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

// `core`: saveState() and loadState(bytes) as in core.js; `say(text)` shows a message.
export function createSaves(core, say) {
  function load(bytes, from) {
    if (core.loadState(bytes)) {
      say(`Loaded ${from}.`);
      return true;
    }
    say(`${from} was not loaded: it is not a savestate of this larkspin. The match goes on as it was.`);
    return false;
  }

  return {
    save() {
      const state = core.saveState();
      let kept = true;
      try {
        localStorage.setItem(storageKey, toBase64(state));
      } catch {
        kept = false; // storage full or turned off: the download still works
      }
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([state], { type: 'application/octet-stream' }));
      link.download = fileName;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      say(kept ? `Saved in this browser and as the download ${fileName}.` : `Saved as the download ${fileName} (this browser's storage refused it).`);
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
      return load(bytes, 'the match saved in this browser');
    },
    async loadFile(file) {
      return load(new Uint8Array(await file.arrayBuffer()), file.name);
    },
  };
}
