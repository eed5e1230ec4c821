// The replay buttons. Download replay gives the match's replay (core.js: from
// the page's start, the last new match, load or watched movie) as a BSV
// movie, the file RetroArch replays with `-P` and larkspin-host with
// --replay. Watch… opens such a movie: the web frontend finds its
// frames by a dry run, in steps with the page drawing and the match going on
// between them (a movie it refuses leaves the match as it was, and the page
// says why), and the live loop then shows them at ×1, ×2 or ×4, Pause
// pausing as in play. Play from here ends watching: the seats take over at
// the frame shown, the bots with fresh memory, and the replay goes on.
export const replayName = 'larkspin.bsv';
export const speeds = Object.freeze([1, 2, 4]);

// `elements`: downloadButton, watchButton, watchFile (a file input),
// controls (shown while watching), speedButtons (one per speed), playButton,
// place (the frame shown), checkBar (a progress bar, shown while a movie is
// checked). `tookOver()` runs when the seats take over;
// `onChange(watching)` whenever watching begins or ends (a movie opened,
// Play from here, or a load or new match that ended it, each followed by
// show()).
export function createReplay(core, say, elements, { tookOver = () => {}, onChange = () => {} } = {}) {
  const { downloadButton, watchButton, watchFile, controls, speedButtons, playButton, place, checkBar } = elements;
  let speed = 1;
  let ended = false; // the end of the movie was told
  let shown = false; // whether show() last found a movie watched

  function show() {
    const watching = core.watching();
    if (shown !== (watching !== null)) {
      shown = watching !== null;
      onChange(shown);
    }
    controls.hidden = !watching;
    if (!watching) return;
    place.textContent = `Frame ${watching.next} of ${watching.frames}`;
    if (watching.next === watching.frames && !ended) {
      ended = true;
      say('The replay has ended: Play from here plays on from its last frame.');
    }
  }

  function setSpeed(value) {
    speed = value;
    speedButtons.forEach((button, i) => button.setAttribute('aria-pressed', String(speeds[i] === value)));
  }

  async function open(file) {
    if (file.size > core.maxMovieBytes) {
      say(`Could not watch ${file.name}: it holds more than ${core.maxMovieBytes} bytes. The match goes on as it was.`);
      return false;
    }
    // A movie watched ends here, as at Play from here: the check fills its frames' room.
    if (core.watching()) {
      core.stopWatching();
      tookOver();
      show();
    }
    // The dry run goes in steps, the page drawing between them; the bar shows how far.
    say(`Checking ${file.name}…`);
    checkBar.value = 0;
    checkBar.hidden = false;
    const { frames, refused, ended: overtaken } = await core.checkMovie(new Uint8Array(await file.arrayBuffer()), (done, of) => {
      checkBar.value = of > 0 ? done / of : 0;
    }).finally(() => {
      checkBar.hidden = true;
    });
    if (overtaken) return false;
    if (refused) {
      say(`Could not watch ${file.name}: ${refused}. The match goes on as it was.`);
      return false;
    }
    ended = false;
    setSpeed(1);
    show();
    say(`Watching ${file.name}: ${frames} frames. Play from here plays on from the frame shown.`);
    return true;
  }

  function playFromHere() {
    const watching = core.watching();
    if (!watching) return;
    core.stopWatching();
    tookOver();
    show();
    say(`Playing on from frame ${watching.next} of the replay.`);
  }

  downloadButton.addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([core.replay()], { type: 'application/octet-stream' }));
    link.download = replayName;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    say(core.replayCut
      ? `Downloaded as ${replayName}; it ends early, where the page lost the answers of some frames.`
      : `Downloaded as ${replayName}: RetroArch replays it with -P.`);
  });
  // A button opens the hidden file input, so that the keyboard reaches it.
  watchButton.addEventListener('click', () => watchFile.click());
  watchFile.addEventListener('change', (event) => {
    const [file] = event.target.files;
    event.target.value = '';
    if (file) open(file);
  });
  speedButtons.forEach((button, i) => button.addEventListener('click', () => setSpeed(speeds[i])));
  playButton.addEventListener('click', playFromHere);
  setSpeed(1);
  show();

  return {
    open,
    playFromHere,
    show,
    get watching() {
      return core.watching() !== null;
    },
    // The live loop's frame while a movie is watched: `speed` frames of it
    // on its own pads (the players' `pads` play no part), the picture of the
    // last kept when `picture`. Whether a frame ran (at the movie's end the
    // picture holds, silent).
    tick(pads, picture) {
      const ran = core.watch(speed, picture);
      show();
      return ran > 0;
    },
  };
}
