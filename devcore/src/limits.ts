/**
 * How much one client may ask of the core. The devcore runs on the user's own computer, so these
 * keep a runaway script or a hostile page with a token from stalling it or running it out of
 * memory. Each is stated in README.md.
 */
export const LIMITS = {
  /** Request body (413 above it). Holds the largest attachment the chat accepts. */
  bodyBytes: 1024 * 1024,
  /** Arrays and objects inside one another in a request body (400); real bodies need a handful. */
  jsonDepth: 32,
  /** Entries of a project's `domains`, `repos` and `namespaces` each (422). */
  projectListItems: 200,
  /** Projects on one core (422). */
  projects: 200,
  /** Watches of one project (422); each is polled and carries its telemetry series. */
  watchesPerProject: 100,
  /** Watcher nodes on one core (422); each one this core runs itself is a process of about 60 MB. */
  nodes: 20,
  /** Conversations of one project (422); each keeps all its messages. */
  chatSessionsPerProject: 500,
  /** Messages of one conversation, questions and answers together (422); each answer carries them all. */
  messagesPerConversation: 200,
  /** One WebSocket message a client sends on the live stream (closed with 1009); clients send nothing. */
  liveFrameBytes: 16 * 1024,
} as const;
