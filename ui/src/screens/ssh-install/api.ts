import { coreRequest } from '../../core/request';
import { streamRequest } from '../../core/stream';
import type { InstallerApi } from './installer';
import { DoctorRead, HostKey, InstallEvent, Inspection } from './schema';

/** The installer's requests, always to the local core: a server is installed from this computer. */
export const localInstallerApi: InstallerApi = {
  hostKey: (target) =>
    coreRequest('/api/nodes/ssh/probe', HostKey, { method: 'POST', body: target }),
  inspect: (body) => coreRequest('/api/nodes/ssh/probe', Inspection, { method: 'POST', body }),
  install: (body, onEvent, signal) =>
    streamRequest('/api/nodes/ssh/install', body, InstallEvent, onEvent, signal),
  doctor: (body) => coreRequest('/api/nodes/ssh/doctor', DoctorRead, { method: 'POST', body }),
};
